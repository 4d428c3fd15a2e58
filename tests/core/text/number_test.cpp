/*
 * Checks digit grouping at the edges: no comma up to 999, the first at 1000, and the largest
 * 64-bit value, whose leading group has two digits.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/text/number.h"

namespace {

TEST(Grouped, CommaBeforeEveryThreeDigitsFromTheRight) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(qlm_core::text::grouped(n), text) << n;
}

}  // namespace

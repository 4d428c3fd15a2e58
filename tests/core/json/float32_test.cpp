/*
 * Checks that a float is written with the fewest digits that read back as the same float, so 0.64f
 * gives 0.64 and not 0.6399999856948853; values that are not finite become null.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/json/strict.h"

namespace {

using qlm_core::json::f32_to_json_double;
using qlm_core::json::format_f32;
using qlm_core::json::Value;

TEST(JsonFloat32, ShortestTextThatReadsBackAsTheSameFloat) {
  const std::pair<float, const char*> cases[] = {
      {0.64f, "0.64"}, {0.72f, "0.72"}, {240.0f, "240.0"}, {0.7235f, "0.7235"}, {4000.0f, "4000.0"},
      {0.1f, "0.1"},   {-3.5f, "-3.5"}, {0.0f, "0.0"},     {NAN, "null"},       {INFINITY, "null"},
  };
  for (auto [value, text] : cases) {
    EXPECT_EQ(format_f32(value), text);
    if (std::isfinite(value)) {
      EXPECT_EQ(Value(f32_to_json_double(value)).dump(), text);
      EXPECT_EQ(static_cast<float>(f32_to_json_double(value)), value);
    }
  }
}

}  // namespace

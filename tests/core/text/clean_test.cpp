/*
 * Checks that stripping removes control and direction-changing characters while ordinary
 * punctuation, emoji and even an invalid byte pass through unchanged.
 */
#include "core/text/clean.h"

#include <gtest/gtest.h>

namespace {

TEST(Clean, RemovesControlAndDirectionCharactersOnly) {
  // U+2027 stays although its neighbour U+2028 goes, which pins the lower edge of that range.
  const std::pair<std::string, std::string> cases[] = {
      {"a\tb\nc\r\x01", "abc"},
      {"x\x7f\u0085\u009fy", "xy"},
      {"evil\u202egnp.exe", "evilgnp.exe"},
      {"\u200e\u200f\u2028\u2029\u202a\u2066\u2069\u061c", ""},
      {"en\u2013dash \u201cquoted\u201d \u2027", "en\u2013dash \u201cquoted\u201d \u2027"},
      {"bad\xff byte", "bad\xff byte"},
      {"Caf\u00e9 \U0001F600", "Caf\u00e9 \U0001F600"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qlm_core::text::strip_unsafe(in), out) << in;
}

}  // namespace

/*
 * Checks that trimming, counting and cutting work on whole UTF-8 characters instead of bytes, and
 * that malformed sequences are recognised.
 */
#include <gtest/gtest.h>

#include "core/text/unicode.h"

namespace {

namespace text = qlm_core::text;

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim(" \t\r\n abc \n"), "abc");
  EXPECT_EQ(text::trim("\u00a0\u2003a b\u3000\u2029"), "a b");
  EXPECT_EQ(text::trim("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_EQ(text::trim("\xff "), "\xff");
}

TEST(Unicode, CountsAndCutsCharacters) {
  EXPECT_EQ(text::char_count("h\u00e9llo\U0001F600"), 6u);
  EXPECT_EQ(text::take_chars("h\u00e9llo", 2), "h\u00e9");
  EXPECT_EQ(text::take_chars("ab", 5), "ab");
  EXPECT_TRUE(text::valid_utf8("h\u00e9"));
  // In order: a lead byte cut short, an overlong slash, a surrogate, a value past U+10FFFF and a
  // stray continuation byte.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(text::valid_utf8(bad)) << bad;
  }
}

}  // namespace

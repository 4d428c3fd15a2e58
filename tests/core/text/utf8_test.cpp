/*
 * Pins down how UTF-8 is decoded, repaired, trimmed and counted, above all when it is broken. The
 * length that decoding reports for a broken sequence matters most, because it matches how many
 * replacement characters the repaired text gets. Trimming and counting are then checked on the
 * same kinds of input.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/utf8.h"

namespace {

namespace text = qlm_core::text;

TEST(Utf8, DecodesStrictlyAndMeasuresBrokenSequences) {
  struct Case {
    std::string bytes;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  // A broken sequence is as long as its start that could still have become valid. E2 82 could go
  // on, so it has length 2; E0 80 can't be the start of anything valid, so E0 alone is taken. The
  // literal before "A" is split because A is a hex digit and would join the escape.
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong '/'
      {"\xC1\x81", 0xFFFD, 1, false},          // overlong 'A'
      {"\xE0\x80\xAF", 0xFFFD, 1, false},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", 0xFFFD, 1, false},  // overlong, four bytes
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xF5\x80", 0xFFFD, 1, false},
      {"\x80", 0xFFFD, 1, false},      // stray continuation
      {"\xE2\x82", 0xFFFD, 2, false},  // cut short
      {"\xE2\x82"
       "A",
       0xFFFD, 2, false},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
  };
  for (const auto& c : cases) {
    const auto d = text::decode(c.bytes, 0);
    EXPECT_EQ(d.value, c.value) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
  }
}

TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
  // U+FFFD in UTF-8, written where a broken sequence stood.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    text::Nul nul;
    std::string out;
  };
  // The surrogate ED A0 80 breaks into three sequences of one byte and gives three replacements,
  // whereas F0 9F 98 is one cut sequence and gives one. Texts holding a NUL are built with an
  // explicit length, since the plain constructor would stop at it.
  const Case cases[] = {
      {"plain", text::Nul::Keep, "plain"},
      {"h\xC3\xA9", text::Nul::Keep, "h\xC3\xA9"},
      {"a\xFF"
       "b",
       text::Nul::Keep, "a" + r + "b"},
      {"\xE2\x82"
       "A",
       text::Nul::Keep, r + "A"},
      {"\xC0\xAF", text::Nul::Keep, r + r},
      {"\xED\xA0\x80", text::Nul::Keep, r + r + r},
      {"\xF0\x9F\x98", text::Nul::Keep, r},
      {std::string("a\0b", 3), text::Nul::Keep, std::string("a\0b", 3)},
      {std::string("a\0b\0", 4), text::Nul::Drop, "ab"},
      {std::string("\xC3\0", 2), text::Nul::Drop, r},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lossy(c.in, c.nul), c.out) << c.in;
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n abc \n", "abc"},
      {"\u00a0\u2003a b\u3000\u2029", "a b"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"   ", ""},
      {"\xff ", "\xff"},
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong space is no space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out) << in;
  EXPECT_EQ(text::trim_end(" a \u3000"), " a");
  EXPECT_TRUE(text::is_space(0x85));
  EXPECT_FALSE(text::is_space(0x200B));
}

TEST(Utf8, CountsAndCutsCharacters) {
  EXPECT_EQ(text::char_count("h\u00e9llo\U0001F600"), 6u);
  // The two bytes count separately here, although decoding treats E2 82 as one broken sequence of
  // length 2.
  EXPECT_EQ(text::char_count("a\xE2\x82"), 3u);  // an invalid byte counts as one
  EXPECT_EQ(text::take_chars("h\u00e9llo", 2), "h\u00e9");
  EXPECT_EQ(text::take_chars("ab", 5), "ab");
  EXPECT_TRUE(text::valid_utf8("h\u00e9"));
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(text::valid_utf8(bad)) << bad;
  }
}

}  // namespace

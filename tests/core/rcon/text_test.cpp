/*
 * Checks the two text rules of rcon: what may be sent as a command or password, and how output
 * that is not valid UTF-8 is made valid. Both run as tables of input and expected result.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/rcon/text.h"

namespace {

using qlm_core::rcon::decode_output;
using qlm_core::rcon::validate;

TEST(RconText, ValidateRefusesNulBytesBeforeLength) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The last row breaks both rules and must report the NUL, which fixes the order of the checks.
  const Case cases[] = {
      {"status", ""},
      {"", ""},
      {std::string(4000, 'a'), ""},
      {std::string(4001, 'a'), "invalid input: command is longer than 4000 bytes"},
      {std::string("say \0hi", 7), "invalid input: command contains a NUL byte"},
      {std::string(4001, '\0'), "invalid input: command contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto r = validate("command", c.text);
    EXPECT_EQ(r.ok(), c.error.empty()) << c.error;
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // The first argument only names the field in the message; the limit is the same.
  EXPECT_EQ(validate("password", std::string(4001, 'x')).error().text(),
            "invalid input: password is longer than 4000 bytes");
}

TEST(RconText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split because a hex escape takes every hex digit after it: "\xFFb" would be
  // read as one escape.
  const Case cases[] = {
      {"plain text\n", "plain text\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},  // cut short at the end
      {"\xE2\x82"
       "x",
       fffd + "x"},                                     // one mark for the whole broken prefix
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogates are not UTF-8
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_output(c.in), c.out);
}

}  // namespace

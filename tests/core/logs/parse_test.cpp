/*
 * Checks the log line parser from its parts up to the whole, mostly with tables of input and
 * expected result. split_timestamp() takes the stamp off the front, parse_player() reads a name
 * and three bracketed fields, and parse_event() recognises the actions and yields nothing for
 * other text. parse_line() is checked last as their combination. The tables also fix the limits a
 * change must keep: number ranges, the weapon length and how far the search for a player's end
 * goes.
 */
#include "core/logs/parse.h"

#include <gtest/gtest.h>

#include <string>

using namespace qlm_core::logs::parse;

namespace {

constexpr const char* kStamp = "03/14/2024 - 21:05:09";

// When time is empty, rest is the complete input line: a stamp that does not match removes
// nothing, not even the leading "L ".
struct StampCase {
  std::string line;
  std::optional<Timestamp> time;
  std::string rest;
};

// Fields are checked against their own ranges and not against a calendar: second 60 passes and 61
// does not, while 02/31/0001 is accepted. A fraction may have one digit or six, but not none or
// seven, and its value does not show in the Timestamp.
TEST(SplitTimestamp, ShapesAndRanges) {
  const Timestamp t{2024, 3, 14, 21, 5, 9};
  const std::string s = kStamp;
  const StampCase cases[] = {
      {"L " + s + ": hello", t, "hello"},
      {s + ": hello", t, "hello"},
      {"L " + s + " - hello", t, "hello"},
      {"L " + s, t, ""},
      {"L " + s + ":", t, ""},
      {"L " + s + ".5: a", t, "a"},
      {"L " + s + ".123456: a", t, "a"},
      {"L " + s + ".1234567: a", std::nullopt, "L " + s + ".1234567: a"},
      {"L " + s + ".: a", std::nullopt, "L " + s + ".: a"},
      {"L " + s + "x", std::nullopt, "L " + s + "x"},
      {"L " + s + "::", std::nullopt, "L " + s + "::"},
      {"L 13/14/2024 - 21:05:09: a", std::nullopt, "L 13/14/2024 - 21:05:09: a"},
      {"L 00/14/2024 - 21:05:09: a", std::nullopt, "L 00/14/2024 - 21:05:09: a"},
      {"L 03/00/2024 - 21:05:09: a", std::nullopt, "L 03/00/2024 - 21:05:09: a"},
      {"L 03/32/2024 - 21:05:09: a", std::nullopt, "L 03/32/2024 - 21:05:09: a"},
      {"L 03/14/2024 - 24:05:09: a", std::nullopt, "L 03/14/2024 - 24:05:09: a"},
      {"L 03/14/2024 - 21:60:09: a", std::nullopt, "L 03/14/2024 - 21:60:09: a"},
      {"L 03/14/2024 - 21:05:60: a", Timestamp{2024, 3, 14, 21, 5, 60}, "a"},
      {"L 03/14/2024 - 21:05:61: a", std::nullopt, "L 03/14/2024 - 21:05:61: a"},
      {"L 02/31/0001 - 00:00:00", Timestamp{1, 2, 31, 0, 0, 0}, ""},
      {"L 03-14/2024 - 21:05:09: a", std::nullopt, "L 03-14/2024 - 21:05:09: a"},
      {"L 0a/14/2024 - 21:05:09: a", std::nullopt, "L 0a/14/2024 - 21:05:09: a"},
      {"L 03/14/2024", std::nullopt, "L 03/14/2024"},
      {"no stamp at all", std::nullopt, "no stamp at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto [time, rest] = split_timestamp(c.line);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(rest, c.rest);
  }
}

// The last three bracket groups are the fields and everything before them is the name, so a name
// may itself hold brackets and quotes: a<b>"c<3><[U:1:5]><TERRORIST> gives the name a<b>"c and id
// 3. The id must fit a signed 32-bit integer, so 2147483647 passes and 2147483648 does not. An
// empty name or team is allowed, an empty id is not.
TEST(ParsePlayer, ReadsFieldsFromTheEnd) {
  struct Case {
    std::string block;
    std::optional<Player> player;
  };
  const Case cases[] = {
      {"Bob<2><STEAM_0:1:42><CT>", Player{"Bob", 2, "STEAM_0:1:42", "CT"}},
      {"<-1><><>", Player{"", -1, "", ""}},
      {"a<b>\"c<3><[U:1:5]><TERRORIST>", Player{"a<b>\"c", 3, "[U:1:5]", "TERRORIST"}},
      {"x<2147483647><s><t>", Player{"x", 2147483647, "s", "t"}},
      {"x<-2147483648><s><t>", Player{"x", -2147483648, "s", "t"}},
      {"x<2147483648><s><t>", std::nullopt},
      {"x<12345678901><s><t>", std::nullopt},
      {"x<><s><t>", std::nullopt},
      {"x<-><s><t>", std::nullopt},
      {"x<+1><s><t>", std::nullopt},
      {"x<1><s><t", std::nullopt},
      {"<s><t>", std::nullopt},
      {"x<1><s><t>>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(parse_player(c.block), c.player);
  }
}

// These players and the quoted blocks below describe the same two people and must be changed
// together.
const Player kBob{"Bob", 2, "STEAM_0:1:42", "CT"};
const Player kEve{"Eve", 3, "BOT", "TERRORIST"};
constexpr const char* kBobQ = "\"Bob<2><STEAM_0:1:42><CT>\"";
constexpr const char* kEveQ = "\"Eve<3><BOT><TERRORIST>\"";

struct EventCase {
  std::string text;
  std::optional<Event> event;
};

// Positions in brackets and a trailing (headshot) are accepted in a kill but leave no trace in the
// event. An empty address becomes nullopt, whereas an empty disconnect reason stays an empty
// string, distinct from no reason at all.
TEST(ParseEvent, Grammar) {
  const std::string bob = kBobQ;
  const std::string eve = kEveQ;
  // One character over the longest weapon name accepted; the table also holds the passing case
  // with 64.
  const std::string w65(65, 'w');
  const EventCase cases[] = {
      // Map changes.
      {"Started map \"de_dust2\" (CRC \"123\")", Map{"de_dust2", true}},
      {"Loading map \"cs_office\"", Map{"cs_office", false}},
      {"Loading map \"\"", std::nullopt},
      {"Loading map \"unterminated", std::nullopt},
      {"Started map de_dust2", std::nullopt},
      // Chat.
      {bob + " say \"hello there\"", Chat{kBob, "hello there", false, false}},
      {bob + " say_team \"rush b\"", Chat{kBob, "rush b", true, false}},
      {bob + " say \"gg\" (dead)", Chat{kBob, "gg", false, true}},
      {bob + " say \"\"", Chat{kBob, "", false, false}},
      {bob + " say \"he said \"hi\"\"", Chat{kBob, "he said \"hi\"", false, false}},
      {bob + " say \"padded\"   \r\n", Chat{kBob, "padded", false, false}},
      {bob + " say \"open", std::nullopt},
      // Connects and entering.
      {bob + " connected, address \"192.0.2.7:27005\"", Connected{kBob, "192.0.2.7:27005"}},
      {bob + " connected, address \"\"", Connected{kBob, std::nullopt}},
      {bob + " connected, address \"192.0.2.7", std::nullopt},
      {bob + " entered the game", Entered{kBob}},
      {bob + " entered the game now", std::nullopt},
      // Disconnects.
      {bob + " disconnected", Disconnected{kBob, std::nullopt}},
      {bob + " disconnected (reason \"Kicked\")", Disconnected{kBob, "Kicked"}},
      {bob + " disconnected (reason \"\")", Disconnected{kBob, ""}},
      {bob + " disconnected badly", std::nullopt},
      {bob + " disconnected (reason \"x", std::nullopt},
      // Kills.
      {bob + " killed " + eve + " with \"ak47\"", Kill{kBob, kEve, "ak47"}},
      {bob + " [-10 20 30] killed " + eve + " [1 2 -3] with \"ak47\"", Kill{kBob, kEve, "ak47"}},
      {bob + " killed " + eve + " with \"awp\" (headshot)", Kill{kBob, kEve, "awp"}},
      {bob + " killed " + eve + " with \"" + w65 + "\"", std::nullopt},
      {bob + " killed " + eve + " with \"" + std::string(64, 'w') + "\"",
       Kill{kBob, kEve, std::string(64, 'w')}},
      {bob + " killed " + eve + " with \"big gun\"", std::nullopt},
      {bob + " killed " + eve + " with \"\"", std::nullopt},
      {bob + " killed " + eve, std::nullopt},
      // Names holding the delimiters.
      {"\"a>\"b<5><S><T>\" say \"x\"", Chat{Player{"a>\"b", 5, "S", "T"}, "x", false, false}},
      {"\"<>\"<5><S><T>\" entered the game", Entered{Player{"<>\"", 5, "S", "T"}}},
      // Lines that are not events.
      {"", std::nullopt},
      {"\r\n", std::nullopt},
      {"Server cvar \"mp_timelimit\" = \"30\"", std::nullopt},
      {bob + " joined team \"CT\"", std::nullopt},
      {bob + " committed suicide with \"world\"", std::nullopt},
      {"\"Bob<x><S><T>\" say \"hi\"", std::nullopt},
      {bob + " say", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_event(c.text), c.event);
  }
}

TEST(ParseEvent, PlayerEndSearchIsBounded) {
  // A name with many ">\"" pairs: found while the real end is among the first 32.
  auto line_with = [](int fakes) {
    std::string name;
    // Each pair looks like the end of a player block, though the text before it is not a valid
    // one.
    for (int i = 0; i < fakes; ++i) name += ">\"";
    return "\"" + name + "<1><S><T>\" entered the game";
  };
  // With 31 false ends the real one is the 32nd and is still tried; with 32 it is the 33rd and out
  // of reach.
  EXPECT_TRUE(parse_event(line_with(31)).has_value());
  EXPECT_FALSE(parse_event(line_with(32)).has_value());
  // Eight blocks that parse but whose action fails end the search.
  auto failing = [](int n) {
    std::string name;
    // Each repetition completes a valid block, because everything before its last three groups
    // counts as the name, but the " x" after it is no action.
    for (int i = 0; i < n; ++i) name += "<1><S><T>\" x";
    return "\"" + name + "<1><S><T>\" entered the game";
  };
  // After seven failed actions the eighth block is the real one and is found. With eight failures
  // the search stops just before it.
  EXPECT_TRUE(parse_event(failing(7)).has_value());
  EXPECT_FALSE(parse_event(failing(8)).has_value());
}

TEST(ParseLine, SplitsThenParses) {
  auto p = parse_line(std::string("L ") + kStamp + ": " + kBobQ + " say \"hi\"");
  // The parentheses keep the commas inside the braces from being read as separate macro arguments.
  EXPECT_EQ(p.time, (Timestamp{2024, 3, 14, 21, 5, 9}));
  EXPECT_EQ(p.text, std::string(kBobQ) + " say \"hi\"");
  EXPECT_EQ(p.event, (std::optional<Event>(Chat{kBob, "hi", false, false})));

  // Without a stamp the text is the whole input, and text that is no event is an ordinary result,
  // not an error.
  auto bare = parse_line("just text");
  EXPECT_FALSE(bare.time);
  EXPECT_EQ(bare.text, "just text");
  EXPECT_FALSE(bare.event);
}

}  // namespace

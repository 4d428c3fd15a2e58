/*
 * Checks the parser that turns the text reply of "status" into a host name, a map, a list of
 * players and a layout. Whole rows are tried under each of the three table headers, then the small
 * word checks are tested by themselves, and last come complete replies. A row that cannot be read
 * must vanish without spoiling the rest, and an unreadable field must stay empty rather than
 * become zero.
 */
#include "state/rcon/status/status.h"

#include <gtest/gtest.h>

namespace {

using namespace state::rcon::status;
using std::nullopt;

// The header above the rows tells the parser which column order to use, so each row below is
// paired with one.
constexpr const char* kGoldSrcHeader = "#      name userid uniqueid frag time ping loss adr\n";
constexpr const char* kSourceHeader = "# userid name uniqueid connected ping loss state adr\n";
constexpr const char* kNameLastHeader = "id     time ping loss      state   rate adr name\n";

// Takes all the fields in one call, so a case can be compared as a whole and a value that lands in
// the wrong field is noticed.
StatusPlayer player(std::optional<std::int64_t> user_id, std::string name, std::string unique_id,
                    std::optional<std::string> steam_id, std::optional<std::int64_t> frags,
                    std::optional<std::string> time, std::optional<std::int64_t> ping,
                    std::optional<std::int64_t> loss, std::optional<std::string> address,
                    bool bot) {
  StatusPlayer p;
  p.user_id = user_id;
  p.frags = frags;
  p.ping = ping;
  p.loss = loss;
  p.name = std::move(name);
  p.unique_id = std::move(unique_id);
  p.steam_id = std::move(steam_id);
  p.time = std::move(time);
  p.address = std::move(address);
  p.bot = bot;
  return p;
}

TEST(StatusParser, WorkedExamples) {
  struct Case {
    const char* header;
    const char* line;
    // No value means that the row must not produce a player.
    std::optional<StatusPlayer> expected;
  };
  // The user id sits in different places: in the first GoldSrc row it is 12, after the name, and
  // not the leading 1, while in the Source row that starts "3 1" it is the first number, 3. A name
  // runs to the last quote, so inner quotes stay. Among the edge cases, "bot" in small letters is
  // not a bot, the ten-digit user id and "+5" are left empty, and an address without a port is
  // dropped. Name-last rows need a quoted name and proper numbers, or the whole row is refused.
  const Case cases[] = {
      {kGoldSrcHeader, R"(# 1 "Some Player" 12 STEAM_0:1:2345 3 12:34 45 0 198.51.100.20:27005)",
       player(12, "Some Player", "STEAM_0:1:2345", "STEAM_0:1:2345", 3, "12:34", 45, 0,
              "198.51.100.20:27005", false)},
      {kGoldSrcHeader, R"(# 2 "[BOT] Rex" 13 BOT -1 1:02:33 0 0)",
       player(13, "[BOT] Rex", "BOT", nullopt, -1, "1:02:33", 0, 0, nullopt, true)},
      {kSourceHeader,
       R"(#      2 "Some Player"  [U:1:12345]  05:23  67  0 active 198.51.100.20:27005)",
       player(2, "Some Player", "[U:1:12345]", "[U:1:12345]", nullopt, "05:23", 67, 0,
              "198.51.100.20:27005", false)},
      {kSourceHeader, R"(# 3 1 "A "quoted" nick" STEAM_1:0:42 00:10 30 0 active 786432 loopback)",
       player(3, R"(A "quoted" nick)", "STEAM_1:0:42", "STEAM_1:0:42", nullopt, "00:10", 30, 0,
              nullopt, false)},
      {kSourceHeader, R"(#      4 "Bot01"  BOT  active)",
       player(4, "Bot01", "BOT", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, true)},
      {kNameLastHeader,
       "   2    00:33   54    0     active 786432 198.51.100.20:27005 'Some Player'",
       player(2, "Some Player", "", nullopt, nullopt, "00:33", 54, 0, "198.51.100.20:27005",
              false)},
      {kNameLastHeader, "   3      BOT    0    0     active      0 'Bot Name'",
       player(3, "Bot Name", "BOT", nullopt, nullopt, nullopt, 0, 0, nullopt, true)},
      {kNameLastHeader, "65535 [NoChan]    0    0 challenging      0unknown ''", nullopt},
      // Edge cases of the row forms.
      {kGoldSrcHeader, R"(# 7 "Quiet" 21 STEAM_ID_LAN)",
       player(21, "Quiet", "STEAM_ID_LAN", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
              false)},
      {kGoldSrcHeader, R"(# 7 "First" 21 STEAM_0:0:1 00:05 10 0 nocolon)",
       player(21, "First", "STEAM_0:0:1", "STEAM_0:0:1", nullopt, "00:05", 10, 0, nullopt, false)},
      {kGoldSrcHeader, R"(# 7 "Big" 1234567890 bot +5 00:05 x 0)",
       player(nullopt, "Big", "bot", nullopt, nullopt, "00:05", nullopt, 0, nullopt, false)},
      {kSourceHeader, R"(# 9 "Late" [U:1:0] 1:00 5 1 active 198.51.100.4:27005)",
       player(9, "Late", "[U:1:0]", "[U:1:0]", nullopt, "1:00", 5, 1, "198.51.100.4:27005", false)},
      {kSourceHeader, R"(# 9 "Long" [U:1:12345678901] 1:00 5 1 active 198.51.100.4)",
       player(9, "Long", "[U:1:12345678901]", nullopt, nullopt, "1:00", 5, 1, nullopt, false)},
      {kSourceHeader, R"(# 9 "V" VALVE_1:0:7 1:00 5 1)",
       player(9, "V", "VALVE_1:0:7", "VALVE_1:0:7", nullopt, "1:00", 5, 1, nullopt, false)},
      {kNameLastHeader, "   4    00:33   54    0     active 786432 198.51.100.20:27005 Bare",
       nullopt},
      {kNameLastHeader, "   4    00:33   5x    0     active 786432 198.51.100.20:27005 'N'",
       nullopt},
      {kNameLastHeader, "#5    00:33   54    0     active 786432 loopback ''", nullopt},
      {kNameLastHeader, "   5    00:33   54    0     active 786432 loopback ''",
       player(5, "", "", nullopt, nullopt, "00:33", 54, 0, nullopt, false)},
  };
  for (const auto& c : cases) {
    // A fresh parse for each case, so no layout carries over from the one before.
    const auto result = parse_status(std::string(c.header) + c.line + "\n");
    if (c.expected) {
      // Stops here on a wrong count, because the next line reads the first player.
      ASSERT_EQ(result.players.size(), 1u) << c.line;
      EXPECT_EQ(result.players[0], *c.expected) << c.line;
    } else {
      EXPECT_TRUE(result.players.empty()) << c.line;
    }
  }
}

TEST(StatusParser, SmallTests) {
  struct Number {
    std::optional<std::string_view> word;
    std::optional<std::int64_t> value;
  };
  // Up to nine digits with an optional minus sign are accepted: 123456789 passes, 1234567890 does
  // not. A plus sign, a lone minus, trailing letters and a missing word give no value.
  const Number numbers[] = {{"0", 0},           {"-12", -12}, {"123456789", 123456789},
                            {"", {}},           {"-", {}},    {"+5", {}},
                            {"1234567890", {}}, {"1a", {}},   {nullopt, {}}};
  for (const auto& n : numbers) EXPECT_EQ(parse_number(n.word), n.value) << n.word.value_or("none");

  // The first part may have one to three digits and each later part needs exactly two, with two or
  // three parts in all.
  for (auto w : {"5:07", "05:23", "123:45", "1:02:33"}) EXPECT_TRUE(is_duration(w)) << w;
  // These fail on a one-digit second part, four leading digits, four parts, no colon, an empty
  // first part and a one-digit last part.
  for (auto w : {"5:7", "1234:56", "1:2:3:4", "12", ":12", "1:02:3"})
    EXPECT_FALSE(is_duration(w)) << w;

  EXPECT_TRUE(is_ip_port("203.0.113.5:27005"));
  // Both the numeric address and the port must be present; "a.b:1" fails because of its letters.
  for (auto t : {"loopback", "unknown", "203.0.113.5", ":27005", "203.0.113.5:", "a.b:1"})
    EXPECT_FALSE(is_ip_port(t)) << t;

  EXPECT_TRUE(is_steam_id("STEAM_0:1:12345", "STEAM_"));
  EXPECT_TRUE(is_steam_id("VALVE_1:0:7", "VALVE_"));
  // In order, these break the rule on the first digit, on the second number (0 or 1), on a single
  // first digit, on an empty last number, on letter case, on the length of the last number and on
  // there being any numbers at all.
  for (auto t : {"STEAM_6:0:1", "STEAM_0:2:1", "STEAM_00:1:1", "STEAM_0:1:", "steam_0:1:1",
                 "STEAM_0:1:12345678901", "STEAM_"})
    EXPECT_FALSE(is_steam_id(t, "STEAM_")) << t;

  // The text must start with white space, which is cut along with that around the rest. "word
  // rest" therefore gives nothing, even though it contains a word.
  auto split = split_word("  word  rest here  ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "word");
  EXPECT_EQ(split->second, "rest here");
  EXPECT_FALSE(split_word("word rest"));
  EXPECT_FALSE(split_word("   "));
  auto last = split_word("\u3000last");  // Unicode white space counts
  ASSERT_TRUE(last);
  EXPECT_EQ(last->first, "last");
  // A word with nothing after it is still a success, with an empty rest.
  EXPECT_EQ(last->second, "");
}

TEST(StatusParser, HeaderValuesAndLayouts) {
  // Compared with a default result, so no field at all may be set.
  EXPECT_EQ(parse_status(""), StatusResult{});
  EXPECT_EQ(parse_status("unrelated text\n\n  \r\n"), StatusResult{});

  // The empty first "hostname:" gives way to the later value, whose inner double space is kept.
  // The map stops before " at:". Neither "Map" with a capital nor the indented host name changes
  // the outcome.
  auto r = parse_status(
      "hostname:\r\nhostname:  My  Server \r\nmap     : de_dust2 at: 0 x, 0 y, 0 z\r\n"
      "Map : other\n  hostname: indented\n");
  EXPECT_EQ(r.hostname, "My  Server");
  EXPECT_EQ(r.map, "de_dust2");
  EXPECT_TRUE(r.players.empty());
  // A key without a value gives an empty string, not a missing one.
  EXPECT_EQ(parse_status("hostname:\n").hostname, "");
  EXPECT_EQ(parse_status("map:\n").map, "");

  // No header: the first readable row decides the layout.
  EXPECT_EQ(parse_status(R"(# 1 "P" 12 BOT 0 00:01 0 0)").layout, StatusLayout::GoldSrc);
  EXPECT_EQ(parse_status(R"(# 12 "P" BOT 00:01 0 0 active)").layout, StatusLayout::Source);
  EXPECT_EQ(parse_status("# nothing here\n#end\n# 5 users\n").layout, nullopt);

  // A name-last header reads every following line in that form, "#" lines too, until a
  // later header switches back.
  auto mixed = parse_status(std::string(kNameLastHeader) +
                            "#1 00:01 5 0 active 1 198.51.100.2:1 'x'\n"
                            "   2    00:02 5 0 active 1 198.51.100.2:1 'Two'\n" +
                            kSourceHeader + R"(# 3 "Three" BOT active)" + "\n#end\n");
  ASSERT_EQ(mixed.players.size(), 2u);
  EXPECT_EQ(mixed.players[0].name, "Two");
  EXPECT_EQ(mixed.players[1].name, "Three");
  EXPECT_EQ(mixed.layout, StatusLayout::Source);
}

TEST(StatusParser, RealisticReplies) {
  // A whole reply with its other header lines, a blank line and the closing "2 users", none of
  // which may turn into a player or disturb the table.
  const std::string goldsrc =
      "hostname:  Half-Life\n"
      "version :  48/1.1.2.7/Stdio 8684 secure  (10)\n"
      "tcp/ip  :  198.51.100.7:27015\n"
      "map     :  crossfire at: 0 x, 0 y, 0 z\n"
      "players :  2 active (16 max)\n\n"
      "#      name userid uniqueid frag time ping loss adr\n"
      "# 1 \"Gordon\" 1 STEAM_0:0:1234 5 10:02 30 0 198.51.100.20:27005\n"
      "# 2 \"bot\" 2 BOT 0 10:02 0 0\n"
      "2 users\n";
  const auto r = parse_status(goldsrc);
  EXPECT_EQ(r.hostname, "Half-Life");
  EXPECT_EQ(r.map, "crossfire");
  ASSERT_EQ(r.players.size(), 2u);
  EXPECT_FALSE(r.players[0].bot);
  // The second row has BOT as its unique id, which is what marks it as a bot.
  EXPECT_TRUE(r.players[1].bot);
  EXPECT_EQ(r.layout, StatusLayout::GoldSrc);
}

}  // namespace

/*
 * Checks the plain conversions around the Steam game list by calling each function and comparing
 * its result: app id to display name, limit text to number, and listed server to browser row.
 */
#include "sources/steam/games.h"

#include <gtest/gtest.h>

namespace {

using sources::steam::parse_limit;

TEST(SteamGames, Names) {
  EXPECT_EQ(sources::steam::game_name(730), "Counter-Strike 2");
  EXPECT_EQ(sources::steam::game_name(225840), "Sven Co-op");
  EXPECT_EQ(sources::steam::game_name(12345), "App 12345");
  EXPECT_EQ(sources::steam::GAMES.front().app_id, 10u);
  EXPECT_EQ(sources::steam::GAMES.back().name, "Rust");
}

TEST(SteamGames, LimitTexts) {
  // Zero is raised to 1 and a large value is cut to 10000, provided it fits 32 bits: 4294967295
  // gives 10000, but 4294967296 gives no value.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"500", 500},         {"  +42\t", 42},       {"0", 1},
      {"99999", 10000},     {"4294967295", 10000}, {"4294967296", std::nullopt},
      {"", std::nullopt},   {"+", std::nullopt},   {"-", std::nullopt},
      {"-5", std::nullopt}, {"1e3", std::nullopt}, {"12 3", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_limit(text), want) << text;
}

TEST(SteamGames, ListedServerBecomesEntry) {
  qlm_core::steam::SteamServer s;
  s.addr = "192.0.2.5:27015";
  s.appid = 10;
  s.name = "  Dust  ";
  s.map = " \t";
  s.players = 3;
  s.max_players = 16;
  s.secure = true;
  auto e = sources::steam::to_entry(s);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "goldsrc:192.0.2.5:27015");
  ASSERT_TRUE(e->report);
  EXPECT_EQ(e->report->name, "Dust");
  EXPECT_EQ(e->report->map, std::nullopt);
  EXPECT_EQ(e->report->players, 3u);
  EXPECT_EQ(e->report->app_id, 10u);
  EXPECT_EQ(e->report->secure, true);

  // App id 0 stands for unknown: the row id prefix changes from goldsrc to source, and the report
  // carries no app id instead of 0.
  s.appid = 0;
  EXPECT_EQ(sources::steam::to_entry(s)->id, "source:192.0.2.5:27015");
  EXPECT_EQ(sources::steam::to_entry(s)->report->app_id, std::nullopt);
  s.addr = "no port here";
  EXPECT_FALSE(sources::steam::to_entry(s));
}

}  // namespace

/*
 * Checks the made-up answers shown for demo rows, which are computed from a port and a player
 * count instead of a query. demo_port takes the port from the end of an address, and demo_details
 * draws players and then rules from a sequence that the port fixes. The expected names, scores and
 * rules are therefore exact values, and a change in the order of draws breaks them.
 */
#include "state/details/demo_details.h"

#include <gtest/gtest.h>

#include "state/details/tables.h"

namespace {

using state::details::demo_details;
using state::details::demo_port;

TEST(DemoDetails, PlayersAndRulesFollowThePort) {
  qlm_core::a2s::ServerInfo info;
  info.players = 3;
  const auto answer = demo_details(info, 27015);
  ASSERT_EQ(answer.players.size(), 3u);
  const char* names[] = {"Nova0", "Raptor", "Blaze"};
  const int scores[] = {14, 0, 29};
  const char* times[] = {"2:22:02", "0:20:15", "2:00:50"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answer.players[i].name, names[i]);
    EXPECT_EQ(answer.players[i].score, scores[i]);
    EXPECT_EQ(state::details::time_text(answer.players[i].duration.seconds), times[i]);
  }
  ASSERT_TRUE(answer.rules);
  EXPECT_EQ(answer.rules->size(), 7u);
  EXPECT_EQ(answer.rules->at("mp_timelimit"), "30");
  EXPECT_EQ(answer.rules->at("mp_friendlyfire"), "0");
  EXPECT_EQ(answer.rules->at("mp_roundtime"), "3");
  EXPECT_EQ(answer.rules->at("sv_gravity"), "800");
  EXPECT_EQ(answer.rules->begin()->first, "amxmodx_version");  // ordered by name
  EXPECT_EQ(answer.info, info);

  // No players: the rules take draws 1 to 3.
  info.players = 0;
  // With three players the same rules come from later draws, so mp_friendlyfire and mp_roundtime
  // change here although the port is the same.
  const auto empty = demo_details(info, 27015);
  EXPECT_TRUE(empty.players.empty());
  EXPECT_EQ(empty.rules->at("mp_timelimit"), "30");
  EXPECT_EQ(empty.rules->at("mp_friendlyfire"), "1");
  EXPECT_EQ(empty.rules->at("mp_roundtime"), "2");

  // Same port and count, other fields: the same answer.
  info.players = 3;
  info.name = "other";
  info.map = "cs_office";
  EXPECT_EQ(demo_details(info, 27015).players, answer.players);
  EXPECT_EQ(demo_details(info, 27015).rules, answer.rules);
}

TEST(DemoDetails, PortOfTheAddress) {
  struct Case {
    const char* address;
    std::uint32_t port;
  };
  // A leading plus is accepted; a missing, negative or non-numeric port gives 0, and so does
  // 4294967296, which is one past the 32-bit range.
  const Case cases[] = {
      {"[2001:db8::1]:27015", 27015},
      {"198.51.100.4:+27016", 27016},
      {"host:", 0},
      {"host", 0},
      {"host:x1", 0},
      {"host:-5", 0},
      {"host:4294967296", 0},
      {"203.0.113.9:0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(demo_port(c.address), c.port) << c.address;
}

}  // namespace

/*
 * Exercises the server model in four areas: turning typed addresses into canonical text, building
 * entries, folding query results into a live status, and storing sample histories. Address parsing
 * runs from a table of inputs, while the other tests build objects by hand. The live tests feed
 * results through apply and then read back the status variant and the ping and player histories.
 * Several tests change one object after copying it, to prove that the two share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/server/address.h"
#include "model/server/entry.h"
#include "model/server/live.h"

namespace {

using model::server::parse_address;
using qlm_core::a2s::Engine;
using qlm_core::a2s::ServerInfo;

// One row of the address table. Success and failure share the expected field, so a row does not
// say which outcome it wants; the text alone decides.
struct AddressCase {
  const char* input;
  const char* expected;  // canonical address, or the error text
};

class ParseAddress : public testing::TestWithParam<AddressCase> {};

// Folds both outcomes into one string before comparing. The brackets in the failure message make
// leading, trailing and blank input visible.
TEST_P(ParseAddress, GivesCanonicalTextOrError) {
  const auto& c = GetParam();
  auto result = parse_address(c.input);
  std::string got = result ? *result : std::string(result.error().text);
  EXPECT_EQ(got, c.expected) << "input: [" << c.input << "]";
}

// Surrounding blanks are trimmed, but inner ones are an error. The host is lowercased, a missing
// port becomes 27015 and leading zeros go, so "host:00080" gives "host:80". A port of six digits
// fails on format, while the five digits of 65536 or 99999 fail on range. Characters not allowed
// in a host give the format error, whereas a leading dot or hyphen or a trailing dot gives
// "Invalid host". A trailing hyphen and doubled dots are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddress,
    testing::Values(AddressCase{"", "Enter an address"}, AddressCase{"   \t ", "Enter an address"},
                    AddressCase{"\xC2\xA0\xE3\x80\x80", "Enter an address"},
                    AddressCase{"my server", "Address must not contain spaces"},
                    AddressCase{"my\tserver", "Address must not contain spaces"},
                    AddressCase{"my\xC2\xA0server", "Address must not contain spaces"},
                    AddressCase{"  host:80 \n", "host:80"},
                    AddressCase{"MyServer", "myserver:27015"}, AddressCase{"HOST:80", "host:80"},
                    AddressCase{"host:00080", "host:80"},
                    AddressCase{"host:", "Use host:port or ip:port"},
                    AddressCase{"host:123456", "Use host:port or ip:port"},
                    AddressCase{"host:12a", "Use host:port or ip:port"},
                    AddressCase{":27015", "Use host:port or ip:port"},
                    AddressCase{"[::1]:27015", "Use host:port or ip:port"},
                    AddressCase{"2001:db8::1", "Use host:port or ip:port"},
                    AddressCase{"h\xC3\xA9st:1", "Use host:port or ip:port"},
                    AddressCase{"h\xFF:1", "Use host:port or ip:port"},
                    AddressCase{"host_a:1", "Use host:port or ip:port"},
                    AddressCase{"host:0", "Port must be 1-65535"},
                    AddressCase{"host:65536", "Port must be 1-65535"},
                    AddressCase{"host:99999", "Port must be 1-65535"},
                    AddressCase{"host:65535", "host:65535"}, AddressCase{".host:1", "Invalid host"},
                    AddressCase{"-host:1", "Invalid host"}, AddressCase{"host.:1", "Invalid host"},
                    AddressCase{"host-:1", "host-:1"}, AddressCase{"a..b:1", "a..b:1"},
                    AddressCase{"192.0.2.4.5:1", "192.0.2.4.5:1"},
                    AddressCase{"192.0.2.7:27016", "192.0.2.7:27016"}));

// The engine is part of the id, so the same address under two engines gives two different ids.
TEST(Entry, IdIsEngineNameColonAddress) {
  auto gold = model::server::Entry::make("192.0.2.5:27015", Engine::GoldSrc);
  EXPECT_EQ(gold.id, "goldsrc:192.0.2.5:27015");
  EXPECT_EQ(model::server::Entry::make("a:1", Engine::Source).id, "source:a:1");
}

// Builds a successful query result. Only the name, player count and ping are set, since the live
// tests read nothing else from it.
model::server::QueryResult answer(std::uint8_t players, double ping) {
  ServerInfo info;
  info.name = "srv";
  info.players = players;
  return qlm_core::a2s::InfoAnswer{info, ping};
}

// Pushes 31 samples into histories that hold 30. The first one (0 players, ping 100) must drop
// out, leaving pings 101 to 130 and counts 1 to 30. The 7 passed to apply comes back as the time
// of the status.
TEST(Live, KeepsTheLastThirtySamples) {
  model::server::Live live;
  for (int i = 0; i < 31; ++i) live.apply(answer(static_cast<std::uint8_t>(i), 100.0 + i), 7);
  ASSERT_EQ(live.pings().size(), 30u);
  ASSERT_EQ(live.player_counts().size(), 30u);
  EXPECT_EQ(live.pings().front(), 101.0);
  EXPECT_EQ(live.pings().back(), 130.0);
  EXPECT_EQ(live.player_counts().front(), 1u);
  EXPECT_EQ(live.player_counts().back(), 30u);
  const auto& status = std::get<model::server::Answered>(live.status);
  EXPECT_EQ(status.ping_ms, 130.0);
  EXPECT_EQ(status.at, 7u);
}

// A failure with no earlier answer has no last information, and info() is then null. After an
// answer, that information must survive not just one failure but a second one in a row, while the
// error text and time are replaced by the newest.
TEST(Live, ErrorsKeepTheLastAnswerAndAddNoSamples) {
  model::server::Live fresh;
  fresh.apply(model::server::QueryResult(std::string("no response from server")), 5);
  EXPECT_FALSE(std::get<model::server::Failed>(fresh.status).last_info);
  EXPECT_EQ(fresh.info(), nullptr);

  model::server::Live live;
  live.apply(answer(3, 20), 1);
  live.apply(model::server::QueryResult(std::string("no response from server")), 2);
  live.apply(model::server::QueryResult(std::string("network error: x")), 3);
  const auto& failed = std::get<model::server::Failed>(live.status);
  EXPECT_EQ(failed.error, "network error: x");
  EXPECT_EQ(failed.at, 3u);
  ASSERT_TRUE(failed.last_info);
  EXPECT_EQ(failed.last_info->players, 3);
  EXPECT_EQ(std::vector<double>(live.pings().begin(), live.pings().end()), std::vector<double>{20});
  EXPECT_EQ(std::vector<std::uint8_t>(live.player_counts().begin(), live.player_counts().end()),
            std::vector<std::uint8_t>{3});

  // A copy owns its own last information.
  model::server::Live copy = live;
  // The original moves on to an answer with 9 players; the copy, taken while the status was a
  // failure, must still report 3.
  live.apply(answer(9, 30), 4);
  const auto& kept = std::get<model::server::Failed>(copy.status);
  ASSERT_TRUE(kept.last_info);
  EXPECT_EQ(kept.last_info->players, 3);
}

// NaN compares unequal even to itself, so the check has to use isnan rather than EXPECT_EQ.
TEST(Live, NanPingIsStored) {
  model::server::Live live;
  live.apply(answer(1, std::nan("")), 1);
  EXPECT_TRUE(std::isnan(std::get<model::server::Answered>(live.status).ping_ms));
}

TEST(Entry, OptionalFieldsBehaveAsOptionals) {
  using Text = model::server::HeapOptional<std::string>;
  // Each case is compared twice, once with another HeapOptional and once with a std::optional. An
  // empty optional differs from one holding an empty string.
  struct Case {
    Text a, b;
    bool equal;
  };
  const Case cases[] = {
      {{}, {}, true},         {Text("x"), Text("x"), true}, {Text("x"), Text("y"), false},
      {Text("x"), {}, false}, {{}, Text(""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a == c.b.to_optional(), c.equal);
  }
  EXPECT_TRUE(Text() == std::nullopt);
  EXPECT_FALSE(Text("x") == std::nullopt);
  EXPECT_TRUE(Text("x") == "x");
  EXPECT_FALSE(Text() == "");
  EXPECT_EQ(Text().value_or("none"), "none");
  EXPECT_EQ(Text("x").value_or("none"), "x");

  auto entry = model::server::Entry::make("a:1", Engine::Source);
  entry.alias = "Home";
  // emplace returns a reference to the new report, so its name can be set in the same statement.
  entry.report.emplace().name = "Listed";
  // Copying must be deep: changing the alias and clearing the report name through the copy leaves
  // the entry at "Home" and "Listed". Assigning the entry back then makes the two equal again.
  model::server::Entry copy = entry;
  *copy.alias = "Away";
  copy.report->name.reset();
  EXPECT_EQ(*entry.alias, "Home");
  EXPECT_EQ(entry.report->name, "Listed");
  EXPECT_NE(copy, entry);
  copy = entry;
  EXPECT_EQ(copy, entry);

  // Assigning an empty std::optional clears the field, and assigning a filled one sets it.
  entry.alias = std::optional<std::string>();
  EXPECT_FALSE(entry.alias);
  entry.group = std::optional<std::string>("Clan");
  EXPECT_EQ(entry.group, "Clan");
  // The copy was assigned before the entry's alias was cleared, so the moved entry still has
  // "Home".
  model::server::Entry moved = std::move(copy);
  EXPECT_EQ(moved.alias, "Home");
}

}  // namespace

// Gives the two histories different lengths, so a mix-up between them during growth, copying or
// moving shows in the sizes or values. Of 45 pings, 0.25 to 44.25, the last 30 start at 15.25. The
// counts start at 200 and stay within eight bits.
TEST(Histories, KeepEachHistoryApartThroughGrowthCopiesAndMoves) {
  model::server::Histories h;
  EXPECT_TRUE(h.pings().empty());
  EXPECT_TRUE(h.player_counts().empty());
  // Pings grow past every capacity step; the counts stay shorter.
  for (int i = 0; i < 45; ++i) h.push_ping(0.25 + i);
  for (int i = 0; i < 5; ++i) h.push_player_count(static_cast<std::uint8_t>(200 + i));
  ASSERT_EQ(h.pings().size(), 30u);
  EXPECT_EQ(h.pings().front(), 15.25);
  EXPECT_EQ(h.pings().back(), 44.25);
  EXPECT_EQ(std::vector<std::uint8_t>(h.player_counts().begin(), h.player_counts().end()),
            (std::vector<std::uint8_t>{200, 201, 202, 203, 204}));

  model::server::Histories copy = h;
  EXPECT_EQ(copy, h);
  // The push must reach only the copy, so the source keeps its 5 counts.
  copy.push_player_count(9);
  EXPECT_FALSE(copy == h);
  EXPECT_EQ(h.player_counts().size(), 5u);

  model::server::Histories moved = std::move(copy);
  EXPECT_EQ(moved.player_counts().back(), 9u);
  EXPECT_TRUE(copy.pings().empty());  // NOLINT(bugprone-use-after-move): moved-from is empty

  model::server::Histories small;
  small.push_player_count(1);
  // Reserving after a count is already stored must preserve that count and leave both sizes
  // unchanged; the next ping then becomes element 0 of its own history.
  small.reserve(30);
  small.push_ping(2.5);
  EXPECT_EQ(small.player_counts().size(), 1u);
  EXPECT_EQ(small.player_counts()[0], 1u);
  ASSERT_EQ(small.pings().size(), 1u);
  EXPECT_EQ(small.pings()[0], 2.5);
}

/*
 * Checks generated demo servers from their number to their answers: parsing the wanted row count,
 * building rows, storing base records by address, and answering queries from those records. A row
 * depends only on its index, so exact values can be expected and a row built in bulk can be
 * compared with the same row built alone. The record table keeps addresses as texts and tells an
 * address without a record from one it was never given. The querier takes such records and varies
 * them within limits, and lets an address without a record time out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <sstream>

#include "core/runtime/runtime.h"
#include "demo/demo.h"

namespace {

std::vector<int> octets_and_port(const std::string& address) {
  std::string text = address;
  std::replace(text.begin(), text.end(), ':', '.');
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '.');) out.push_back(std::stoi(part));
  return out;
}

TEST(DemoRowCount, ParsesTheEnvironmentText) {
  // The whole text must be a number, so "7x" gives 0 while the spaces around 25 are accepted.
  // Fractions are cut and not rounded (99999.9 gives 99999), counts stop at 100000, and negative
  // or non-finite values give 0.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {nullptr, 0},       {"", 0},      {"abc", 0},      {"-5", 0},    {"0", 0},
      {"0.9", 0},         {"inf", 0},   {"nan", 0},      {" 25 ", 25}, {"99999.9", 99999},
      {"250000", 100000}, {"12.9", 12}, {"1e9", 100000}, {"7x", 0}};
  // A null pointer cannot be streamed as text, so the unset case is printed by name.
  for (auto [text, n] : cases) EXPECT_EQ(demo::parse_row_count(text), n) << (text ? text : "unset");
}

TEST(DemoRows, AreDeterministicAndMatchTheFixedData) {
  auto rows = demo::make_servers(6);
  ASSERT_EQ(rows.size(), 6u);
  const auto& r1 = rows[1];
  EXPECT_EQ(r1.entry.engine, qlm_core::a2s::Engine::GoldSrc);
  EXPECT_EQ(octets_and_port(r1.entry.address), (std::vector<int>{10, 0, 0, 1, 27016}));
  EXPECT_EQ(r1.entry.group, "lim3");
  EXPECT_TRUE(r1.entry.demo);
  EXPECT_EQ(r1.entry.id, "goldsrc:" + r1.entry.address);
  const auto* info = r1.live.info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "Northside Pro [EU]");
  EXPECT_EQ(info->map, "zm_snow_volta");
  EXPECT_EQ(info->players, 21);
  EXPECT_EQ(info->max_players, 24);
  EXPECT_EQ(info->bots, 3);
  EXPECT_TRUE(info->vac);
  // The environment is a C string, so the characters are compared and not the pointers.
  EXPECT_STREQ(info->environment, "linux");
  EXPECT_EQ(r1.country, "ro");
  EXPECT_EQ(std::get<model::server::Answered>(r1.live.status).ping_ms, 20.0);
  EXPECT_EQ(r1.live.pings().size(), 30u);
  // The history ends with the present state: its last player count is the 21 of the answer above.
  EXPECT_EQ(r1.live.player_counts().back(), 21u);

  const auto* r3 = rows[3].live.info();
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(rows[3].entry.engine, qlm_core::a2s::Engine::Source);
  EXPECT_EQ(octets_and_port(rows[3].entry.address), (std::vector<int>{10, 0, 0, 3, 27018}));
  EXPECT_EQ(r3->name, "Wild Public | Since 2009");
  EXPECT_EQ(r3->game, "Team Fortress");
  EXPECT_EQ(r3->folder, "tf");
  EXPECT_EQ(r3->map, "de_cache");
  EXPECT_EQ(r3->players, 3);
  EXPECT_EQ(r3->max_players, 12);
  EXPECT_EQ(rows[3].country, "fr");

  // Row 5 is one of the rows that fail, and a failed row has no ping history.
  ASSERT_TRUE(rows[5].live.failed());
  EXPECT_EQ(std::get<model::server::Failed>(rows[5].live.status).error, "timeout");
  EXPECT_TRUE(rows[5].live.pings().empty());

  // A second, separate build must give the same row, which shows that nothing carries over from
  // the first.
  auto again = demo::make_servers(6);
  EXPECT_EQ(again[3].entry, rows[3].entry);
}

TEST(DemoRows, AddressesCycleThroughOctetsAndPorts) {
  // 65536 is 256 * 256, the first index at which the two low octets are used up and the second
  // octet becomes 1. The port is back at 27015 there, and the next row has 27016. Two rows past
  // 65536 are needed to see both.
  auto rows = demo::make_servers(65538);
  EXPECT_EQ(octets_and_port(rows[65536].entry.address), (std::vector<int>{10, 1, 0, 0, 27015}));
  EXPECT_EQ(octets_and_port(rows[65537].entry.address), (std::vector<int>{10, 1, 0, 1, 27016}));
}

// Enough rows to be built on several threads; each must equal the row built alone.
TEST(DemoRows, ParallelBuildsEqualTheSequentialOne) {
  constexpr std::uint32_t kRows = 5000;
  auto rows = demo::make_servers(kRows);
  // The lists start with one entry that is not a demo row, so demo row i must end up at i + 1 and
  // the first entry must stay as it was.
  std::vector<model::server::Entry> entries{
      model::server::Entry::make("127.0.0.1:27015", qlm_core::a2s::Engine::Source)};
  std::vector<model::server::Live> live(1);
  std::vector<std::optional<std::string>> countries{std::nullopt};
  demo::append_rows(kRows, entries, live, countries);
  ASSERT_EQ(rows.size(), kRows);
  ASSERT_EQ(entries.size(), kRows + 1);
  ASSERT_EQ(live.size(), kRows + 1);
  ASSERT_EQ(countries.size(), kRows + 1);
  EXPECT_EQ(entries[0].address, "127.0.0.1:27015");
  EXPECT_FALSE(countries[0]);
  // Everything the list reads of a row: entry, country, histories and answer.
  auto same = [](const model::server::Entry& entry, const model::server::Live& l,
                 const std::optional<std::string>& country, const demo::Row& want) {
    const auto* info = l.info();
    const auto* want_info = want.live.info();
    return entry == want.entry && country == want.country && l.histories == want.live.histories &&
           l.failed() == want.live.failed() &&
           (info && want_info ? *info == *want_info : info == want_info);
  };
  for (std::uint32_t i = 0; i < kRows; ++i) {
    const demo::Row want = demo::make_row(i);
    ASSERT_TRUE(same(rows[i].entry, rows[i].live, rows[i].country, want)) << i;
    ASSERT_TRUE(same(entries[i + 1], live[i + 1], countries[i + 1], want)) << i;
  }
}

TEST(DemoBases, GiveBackWhatWasAddedAndTheFirstOfARepeatedAddress) {
  demo::Bases bases;
  // The fields repeat with different periods (7, 2, 30, 3 and 4), so texts are shared by many
  // records while a mixed-up record still shows. The ping differs for every i.
  auto base_of = [](int i) {
    demo::Base base;
    base.info.name = "Server " + std::to_string(i % 7);
    base.info.map = i % 2 ? "de_dust2" : "cs_office";
    base.info.game = "Counter-Strike";
    base.info.folder = "cstrike";
    base.info.version = "1.1.2.7/Stdio";
    base.info.environment = "windows";
    base.info.app_id = 10;
    base.info.players = static_cast<std::uint8_t>(i % 30);
    base.info.max_players = 32;
    base.info.bots = static_cast<std::uint8_t>(i % 3);
    base.info.password = i % 4 == 0;
    base.info.vac = i % 3 == 0;
    base.ping_ms = 10.5 + i;
    base.engine = i % 2 ? qlm_core::a2s::Engine::GoldSrc : qlm_core::a2s::Engine::Source;
    return base;
  };
  auto address = [](int i) {
    // The index is spread over two octets: 300 gives 198.18.1.44.
    return "198.18." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":27015";
  };
  for (int i = 0; i < 1000; ++i) {
    // Every fifth address is added without a record: it is known, but has nothing to answer with.
    if (i % 5 == 0) {
      bases.add(address(i), std::nullopt);
    } else {
      bases.add(address(i), base_of(i));
    }
  }
  bases.add(address(1), base_of(2));  // a repeat: the first stays
  // The repeat added no record. In the loop below, address 1 must still give base_of(1), so
  // "Server 1" and not "Server 2".
  EXPECT_EQ(bases.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(bases.contains(address(i))) << i;
    auto got = bases.find(address(i));
    if (i % 5 == 0) {
      // find() gives nothing both for an address without a record and for an unknown one; only
      // contains() tells them apart.
      EXPECT_FALSE(got) << i;
      continue;
    }
    ASSERT_TRUE(got) << i;
    const demo::Base want = base_of(i);
    EXPECT_EQ(got->info, want.info) << i;
    EXPECT_EQ(got->info.environment, want.info.environment) << i;
    EXPECT_EQ(got->ping_ms, want.ping_ms) << i;
    EXPECT_EQ(got->engine, want.engine) << i;
  }
  EXPECT_FALSE(bases.contains("203.0.113.9:27015"));
  EXPECT_FALSE(bases.find("203.0.113.9:27015"));
}

TEST(DemoBases, TellApartAddressesThatAreNotPlainIpv4) {
  // Each text is its own address, even where two name the same number and port.
  const std::vector<std::string> addresses = {
      "192.0.2.1:27015",
      "192.0.2.1:027015",
      "192.0.2.1:+27015",
      "192.0.02.1:27015",
      "host.example:27015",
      "[::1]:27015",
      "a:1",
      "0.0.0.0:0",
      "192.0.2.1:0",
      "192.0.2.1",
  };
  demo::Bases bases;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    demo::Base base;
    base.info.name = "Server " + std::to_string(i);
    base.ping_ms = static_cast<double>(i);
    bases.add(addresses[i], base);
  }
  // Growing the table keeps every record findable.
  for (int i = 0; i < 100; ++i) bases.add("198.51.100." + std::to_string(i) + ":1", std::nullopt);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto got = bases.find(addresses[i]);
    ASSERT_TRUE(got) << addresses[i];
    EXPECT_EQ(got->info.name, "Server " + std::to_string(i)) << addresses[i];
  }
  EXPECT_FALSE(bases.contains("192.0.2.2:27015"));
  // Host names are compared letter by letter, so a different case is a different address.
  EXPECT_FALSE(bases.contains("HOST.example:27015"));
}

TEST(DemoQuerier, NeverPingsBelowOneNorOverfillsAndFailsRowsTimeOut) {
  demo::Base base;
  // The base starts next to both limits, 11 of 12 players and 1.5 ms, so that even small
  // variations would cross them if they were not held back.
  base.info.players = 11;
  base.info.max_players = 12;
  base.info.map = "de_dust2";
  base.ping_ms = 1.5;
  demo::DemoQuerier q({{"a:1", base}, {"dead:1", std::nullopt}}, 12345);
  for (int i = 0; i < 2000; ++i) {
    auto [info, ping] = q.next_answer(base);
    ASSERT_GE(ping, 1.0);
    ASSERT_LE(info.players, 12);
  }
  qlm_core::runtime::Runtime rt;
  auto shared = demo::DemoQuerier::make({{"dead:1", std::nullopt}});
  // Scales the simulated waiting to a hundredth, so the timeout arrives quickly.
  shared->set_time_scale(0.01);
  // The coroutine runs on the runtime's executor while get() blocks this thread until the result
  // is there.
  auto r = asio::co_spawn(rt.executor(), shared->query("dead:1", qlm_core::a2s::Engine::Source),
                          asio::use_future)
               .get();
  // The check stops the test on an unexpected answer, so error() is read only from a failed
  // result.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timeout");
}

}  // namespace

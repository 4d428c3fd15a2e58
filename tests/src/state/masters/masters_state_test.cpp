/*
 * Follows master servers from the saved choice to the merged server rows. `MastersState` combines
 * the directory with the user's file and a region, and publishes the result as specs in a shared
 * Book. `MastersSource` reads that Book, asks each pending master through a fetcher, and sends
 * `Replace` events with the merged rows, then `Done`. The tests swap in their own fetcher, so no
 * network is needed, and they check both the events and the status that the source leaves behind
 * for `MastersState`. Several fetchers can run at once, so what they count is held under a mutex
 * or in atomics.
 */
#include "state/masters/masters_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <map>
#include <thread>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "sources/masters/masters_source.h"
#include "support/core_app.h"

namespace {

using persist::masters::Master;
using persist::masters::MasterKind;
using qlm_core::region::Region;
using sources::SourceEvent;
using sources::masters::FetchedList;
using sources::masters::FetchResult;
using sources::masters::MasterServer;
using sources::masters::MasterSpec;
using state::masters::DirectoryMaster;
using state::masters::LoadStatus;
using state::masters::MastersState;

DirectoryMaster directory_master(std::string id, std::vector<Region> regions,
                                 std::vector<std::string> udp) {
  DirectoryMaster m;
  m.id = std::move(id);
  // Reads `m.id`, because `id` has already been moved from.
  m.name = "Master " + m.id;
  m.regions = std::move(regions);
  m.udp = std::move(udp);
  return m;
}

TEST(MastersFile, CustomIdsAndSwitches) {
  persist::masters::MastersFile file;
  file.custom.push_back(persist::masters::CustomMaster::make(
      Master{MasterKind::Udp, "Mine", "Host.Example:27010"}, false));

  file.custom.push_back(persist::masters::CustomMaster::make(
      Master{MasterKind::Http, "Web", "https://Example.test/v1"}, true));
  // The UDP id is lower-cased, but the URL id keeps its case. The lookup compares ids exactly, so
  // the URL spelled with a small `e` finds nothing.
  EXPECT_EQ(file.custom[0].id(), "custom:udp:host.example:27010");
  EXPECT_EQ(file.custom[1].id(), "custom:url:https://Example.test/v1");
  EXPECT_EQ(file.custom[1].http, std::vector<std::string>{"https://Example.test/v1"});
  ASSERT_NE(file.custom_by_id("custom:udp:host.example:27010"), nullptr);
  EXPECT_EQ(file.custom_by_id("custom:url:https://example.test/v1"), nullptr);

  EXPECT_TRUE(file.set_enabled("custom:udp:host.example:27010", true));
  EXPECT_FALSE(file.set_enabled("custom:udp:host.example:27010", true));
  EXPECT_FALSE(file.set_enabled("custom:udp:unknown:1", true));
  EXPECT_TRUE(file.set_enabled("dir-a", true));
  EXPECT_FALSE(file.set_enabled("dir-a", true));
  EXPECT_TRUE(file.set_enabled("dir-a", false));
  EXPECT_FALSE(file.set_enabled("dir-a", false));
  // Ids from the directory live in this set, while a custom master carries its own flag. The set
  // is therefore empty again although the custom UDP master is still on.
  EXPECT_TRUE(file.enabled_masters.empty());
}

TEST(MasterRows, RegionRuleAndCoveredCustomMasters) {
  state::masters::Directory dir;
  dir.masters = {directory_master("world", {Region::World}, {"w:1"}),
                 directory_master("multi", {Region::Europe, Region::Asia}, {"m:1"}),
                 directory_master("east", {Region::UsEast}, {"Shared.Host:27010"}),
                 directory_master("none", {}, {"n:1"})};
  persist::masters::MastersFile file;
  file.enabled_masters = {"world", "east"};
  // Covered by the directory's "east" (letter case ignored for UDP): no row of its own.
  file.custom.push_back(persist::masters::CustomMaster::make(
      Master{MasterKind::Udp, "Dup", "shared.host:27010"}, true));
  file.custom.push_back(
      persist::masters::CustomMaster::make(Master{MasterKind::Udp, "Own", "own.host:27010"}, true));
  // Directory masters come first in their own order, all four of them whether on or off. Then come
  // the custom masters that the directory does not cover, which makes five rows.
  const auto rows = state::masters::rows(dir, file);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_EQ(rows[4].id, "custom:udp:own.host:27010");
  EXPECT_EQ(rows[4].operator_name, "Custom");
  EXPECT_TRUE(rows[4].is_custom && rows[4].enabled);

  // A region is passed on only to a master that serves the whole world or lists several regions
  // including the chosen one. For Europe that means `world` and `multi`. The rest, with one
  // region, none, or a custom entry, get 255, as does every row when no region or World is chosen.
  const std::uint8_t europe = Region(Region::Europe).query_code();
  const std::pair<std::optional<Region>, std::vector<std::uint8_t>> cases[] = {
      {Region::Europe, {europe, europe, 255, 255, 255}},
      {std::nullopt, {255, 255, 255, 255, 255}},
      {Region::World, {255, 255, 255, 255, 255}},
  };
  for (const auto& [region, codes] : cases) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].spec(region).region, codes[i]) << i;
    }
  }
  EXPECT_EQ(*rows[0].spec(std::nullopt).label, "Master world");
}

TEST(MastersStateTest, SpecsFollowTheChoiceAndTheRegion) {
  core_app();
  state::masters::Directory dir;
  dir.masters = {directory_master("world", {Region::World}, {"w:1"}),
                 directory_master("east", {Region::UsEast}, {"e:1"})};
  fakes::TempFolder folder;
  MastersState state(folder.path());
  state.set_directory(dir);
  int events = 0;
  QObject receiver;
  // Subscribing after `set_directory` keeps that call out of the count.
  state.events().subscribe(&receiver, [&](const state::masters::MastersEvent&) { ++events; });
  EXPECT_TRUE(state.book()->specs.empty());

  EXPECT_TRUE(state.set_enabled("east", true));
  EXPECT_TRUE(state.set_enabled("world", true));
  ASSERT_EQ(state.book()->specs.size(), 2u);
  // Specs follow the order of the directory, not the order of switching on: `east` was enabled
  // first but comes second.
  EXPECT_EQ(*state.book()->specs[0].id, "world");
  // A single-region master is not asked for a region: only "world" changes.
  state.set_region(Region::UsEast);
  EXPECT_EQ(state.book()->specs[0].region, Region(Region::UsEast).query_code());
  EXPECT_EQ(state.book()->specs[1].region, 255);
  state.set_region(Region::UsEast);
  // Unchanged specs: no event.
  state.save();
  // Lets the Qt loop deliver whatever is queued for the receiver before the count is read. The
  // three events are the two switches and the first region change; the repeated region and the
  // save add none.
  QCoreApplication::processEvents();
  EXPECT_EQ(events, 3);
  // Returns false because the specs built from the current state equal those already in the Book.
  EXPECT_FALSE(state.apply_specs());

  const auto id = state.add_custom("Mine", "mine.host:27010")->id;
  EXPECT_EQ(id, "custom:udp:mine.host:27010");
  EXPECT_EQ(state.book()->specs.size(), 3u);
  // The host is lower-cased before the id is formed, so this finds the entry added above and
  // renames it.
  EXPECT_EQ(state.add_custom("Renamed", "MINE.host:27010")->id, id);
  EXPECT_EQ(state.file().custom.size(), 1u);
  EXPECT_EQ(state.file().custom[0].master.label, "Renamed");
}

TEST(LoadStatusText, ShortTexts) {
  EXPECT_EQ(LoadStatus{LoadStatus::Loading{}}.short_text(), "loading…");
  // The short text hides the reason; the full one stays in the `Failed` value.
  EXPECT_EQ(LoadStatus{LoadStatus::Failed{"boom"}}.short_text(), "error");
  EXPECT_EQ((LoadStatus{LoadStatus::Listed{std::nullopt, 12345, std::nullopt}}.short_text()),
            "12,345");
  EXPECT_EQ((LoadStatus{LoadStatus::Listed{std::nullopt, 7, std::nullopt}}.short_text()), "7");
}

TEST(MastersMerge, OneRowPerAddressWithEveryOrigin) {
  auto spec = [](std::string id) {
    MasterSpec s;
    s.id = std::make_shared<const std::string>(id);
    s.label = std::make_shared<const std::string>("L" + id);
    return s;
  };
  auto list = [](std::vector<MasterServer> servers) {
    return std::make_shared<const std::vector<MasterServer>>(std::move(servers));
  };
  // Without a port the address is taken as port 27015, so `a` and `a2` are the same server. `a`
  // brings only a group and a maximum of 32 players, while `a2` brings a name, a map and player
  // counts.
  MasterServer a{"127.0.0.1", std::nullopt, "g1", std::nullopt, std::nullopt, 32};
  MasterServer a2{"127.0.0.1:27015", "Name", "g2", "de_dust", 3, 10};
  MasterServer bad{"not an address", "x", {}, {}, {}, {}};
  MasterServer b{"127.0.0.2:27016", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5};
  const auto rows =
      sources::masters::merge({{spec("one"), list({a, bad, b})}, {spec("two"), list({a2})}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "goldsrc:127.0.0.1:27015");
  EXPECT_EQ(rows[0].engine, qlm_core::a2s::Engine::GoldSrc);
  ASSERT_EQ(rows[0].origins.size(), 2u);
  EXPECT_EQ(*rows[0].origins[1].master_name, "Ltwo");
  // The group comes from the first master that gave one, so `g2` does not replace it. The report
  // is filled from the second master, as the first had no name or players to show.
  EXPECT_EQ(rows[0].group, "g1");
  ASSERT_TRUE(rows[0].report);
  EXPECT_EQ(rows[0].report->name, "Name");
  EXPECT_EQ(rows[0].report->players, 3u);
  // Only a maximum player count: no preview.
  EXPECT_FALSE(rows[1].report);
}

// `fetch` waits for the source to finish before it drains the channel, so the returned numbers are
// the complete run in sending order.
class MastersSourceTest : public ::testing::Test {
 protected:
  // Runs one fetch; gives the row counts of its Replace events, -1 for Done.
  std::vector<int> fetch(sources::masters::MastersSource& source) {
    auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
    asio::co_spawn(rt.executor(), source.fetch(std::move(tx)), asio::use_future).get();
    std::vector<int> out;
    for (auto& e : rx.drain()) {
      if (auto* r = std::get_if<SourceEvent::Replace>(&e.value)) {
        out.push_back(static_cast<int>(r->entries.size()));
      } else {
        EXPECT_TRUE(std::holds_alternative<SourceEvent::Done>(e.value));
        out.push_back(-1);
      }
    }
    return out;
  }

  qlm_core::runtime::Runtime rt{1, 2};
  std::map<std::string, int> asked;
  // Guards `asked`, since fetchers for different masters may run on different runtime threads. The
  // tests read the map only after a fetch has ended.
  std::mutex mutex;
};

TEST_F(MastersSourceTest, FetchesPendingMastersAndMergesTheirLists) {
  core_app();
  fakes::TempFolder folder;
  MastersState state(folder.path());
  ASSERT_TRUE(state.add_custom("A", "a.host:1"));
  ASSERT_TRUE(state.add_custom("B", "b.host:1"));
  ASSERT_TRUE(state.add_custom("C", "c.host:1"));
  bool fail_b = true;
  // `fail_b` is captured by reference, so changing it later changes how the same fetcher answers
  // in the next run.
  sources::masters::FetchMaster fetcher =
      [this, &fail_b](const MasterSpec& spec,
                      sources::masters::ProgressFn) -> asio::awaitable<FetchResult> {
    {
      std::lock_guard lock(mutex);
      ++asked[spec.udp.front()];
    }
    if (spec.udp.front() == "b.host:1" && fail_b) co_return std::string("no response");
    FetchedList list;
    list.servers.resize(2);
    list.servers[0].address = "127.0.0.1:27015";
    // The port is the character code of the host's first letter, for example 97 for `a`. Each
    // master thus lists one shared server and one of its own.
    list.servers[1].address = "127.0.0.9:" + std::to_string(spec.udp.front()[0]);
    co_return list;
  };
  sources::masters::MastersSource source(state.book(), fetcher);
  EXPECT_EQ(source.title(), "master servers");
  EXPECT_EQ(state.counts(), (std::pair<std::size_t, std::size_t>{3, 0}));

  // The known lists first (none), one Replace per master, then Done.
  const auto events = fetch(source);
  // One `Replace` at the start, one for each of the three masters, even the failing one, and
  // `Done`.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.front(), 0);
  EXPECT_EQ(events[3], 3);  // shared 127.0.0.1 once, one more per listed master
  EXPECT_EQ(events.back(), -1);
  // The pair holds the pending masters first and the failed ones second. A failure is no longer
  // pending.
  EXPECT_EQ(state.counts(), (std::pair<std::size_t, std::size_t>{0, 1}));
  const auto b = state.status("custom:udp:b.host:1");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<LoadStatus::Failed>(b->value).text, "no response");
  EXPECT_EQ(state.status("custom:udp:a.host:1")->short_text(), "2");
  EXPECT_FALSE(state.status("custom:udp:zzz:1"));

  // Without invalidate nothing loaded is asked again.
  EXPECT_EQ(fetch(source), (std::vector<int>{3, -1}));
  // The failed master is not retried either: `b.host:1` reaches 2 only after `invalidate`.
  EXPECT_EQ(asked["a.host:1"], 1);
  // After invalidate every master is asked again.
  fail_b = false;
  source.invalidate();
  EXPECT_EQ(fetch(source).back(), -1);
  EXPECT_EQ(asked["a.host:1"], 2);
  EXPECT_EQ(asked["b.host:1"], 2);
  EXPECT_EQ(state.counts(), (std::pair<std::size_t, std::size_t>{0, 0}));

  // A master switched off leaves the Book and the rows.
  state.set_enabled("custom:udp:b.host:1", false);
  EXPECT_FALSE(state.status("custom:udp:b.host:1"));
  // With B answering there were four rows: the shared server and three single ones. Dropping B
  // removes its own server, and the shared one stays because A and C still list it. Nobody is
  // asked again, hence a single `Replace`.
  EXPECT_EQ(fetch(source), (std::vector<int>{3, -1}));
}

TEST_F(MastersSourceTest, NoEnabledMasterGivesOneEmptyReplaceThenDone) {
  core_app();
  fakes::TempFolder folder;
  MastersState state(folder.path());
  sources::masters::MastersSource source(state.book());
  // With no spec in the Book there is nothing to ask, so only the opening `Replace` is sent before
  // `Done`.
  EXPECT_EQ(fetch(source), (std::vector<int>{0, -1}));
}

}  // namespace

namespace {

TEST_F(MastersSourceTest, PartialListsSixAtOnceAndMastersSwitchedOffMidFetch) {
  core_app();
  fakes::TempFolder folder;
  MastersState state(folder.path());
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(state.add_custom("", "m" + std::to_string(i) + ".host"));
  }
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<bool> released{false};
  sources::masters::FetchMaster fetcher =
      [&](const MasterSpec& spec,
          sources::masters::ProgressFn progress) -> asio::awaitable<FetchResult> {
    const int now = ++running;
    // Raises `most` to `now` without a lock. When another thread has changed `most`, the failed
    // exchange loads the new value into `seen`, and the loop ends once that value is no longer
    // below `now`.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    const std::string n(1, spec.udp.front()[1]);
    // The partial list holds only the first address. The second one appears in the final list
    // alone, which lets the test tell the two apart.
    progress({MasterServer{"127.0.0." + n + ":1", {}, {}, {}, {}, {}}});
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Everyone holds a slot a while; master 0 until the test lets it go.
    timer.expires_after(std::chrono::milliseconds(30));
    co_await timer.async_wait(asio::use_awaitable);
    while (n == "0" && !released) {
      timer.expires_after(std::chrono::milliseconds(2));
      co_await timer.async_wait(asio::use_awaitable);
    }
    --running;
    FetchedList list;
    list.servers = {MasterServer{"127.0.0." + n + ":1", {}, {}, {}, {}, {}},
                    MasterServer{"127.0.1." + n + ":1", {}, {}, {}, {}, {}}};
    co_return list;
  };
  sources::masters::MastersSource source(state.book(), fetcher);
  auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
  auto done = asio::co_spawn(rt.executor(), source.fetch(std::move(tx)), asio::use_future);
  // Master 0 holds its slot; it is switched off before it answers.
  while (state.status("custom:udp:m0.host:27010") &&
         std::holds_alternative<LoadStatus::Loading>(
             state.status("custom:udp:m7.host:27010")->value)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The loop above ends once master 7 is no longer loading, while master 0 still waits for
  // `released`. The switch must come before the release; otherwise master 0 could answer while it
  // is still enabled, and its final list would be merged.
  state.set_enabled("custom:udp:m0.host:27010", false);
  released = true;
  done.get();
  // With eight masters and each holding its slot for at least 30 ms, the limit of six is reached,
  // and it must not be passed.
  EXPECT_EQ(most.load(), 6);
  std::size_t last_rows = 0;
  std::size_t replaces = 0;
  for (auto& e : rx.drain()) {
    if (auto* r = std::get_if<SourceEvent::Replace>(&e.value)) {
      ++replaces;
      last_rows = r->entries.size();
      for (const auto& entry : r->entries) EXPECT_NE(entry.address, "127.0.1.0:1");
    }
  }
  // One at the start, then one per partial list and per result of masters 1 to 7.
  EXPECT_EQ(last_rows, 14u);
  // Seven masters with two servers each give the 14 rows. The number of events is only a lower
  // bound, because the partial list of master 0 can add another `Replace` before it is switched
  // off.
  EXPECT_GE(replaces, 1u + 7u + 7u);
  EXPECT_FALSE(state.status("custom:udp:m0.host:27010"));
}

}  // namespace

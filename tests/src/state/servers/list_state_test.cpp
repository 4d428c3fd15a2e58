/*
 * Tests the favourites list apart from its query rounds: loading, adding, editing, removing,
 * sorting, and what reaches servers.json. Most tests write a file, open a list on it, change the
 * list and load the file again to compare. The later ones make writing slow or impossible, to
 * check that the interface does not wait for the disk and that failed saves are reported or
 * undone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "fixture.h"

namespace {

using namespace servers_test;
using model::server::Entry;
using qlm_core::a2s::Engine;
using state::servers::ServerListState;
namespace fs = std::filesystem;

class Favorites : public ListFixture {
 protected:
  // Lets queries answer at once, since these tests are not about rounds.
  Favorites() { spy->release_all(); }

  // Waits for the round that opening starts, so a test begins with no query under way.
  std::unique_ptr<ServerListState> open(std::uint32_t demo_rows = 0) {
    auto list = ServerListState::favorites(env(), dir.path(), demo_rows);
    EXPECT_TRUE(wait_idle(*list));
    return list;
  }
};

TEST_F(Favorites, NoFileGivesDemoRowsOnlyAndWritesNothing) {
  auto list = open(3);
  EXPECT_EQ(list->list().entries().size(), 3u);
  EXPECT_FALSE(list->status_text().has_value());
  EXPECT_EQ(list->empty_text(), state::servers::kFavoritesEmpty);
  EXPECT_TRUE(list->loaded());
  // Even a direct save writes no file when there are only demo rows.
  list->save();
  EXPECT_FALSE(fs::exists(dir / "servers.json"));
}

TEST_F(Favorites, SavedRowsComeBeforeDemoRowsAndDemoRowsAreNeverWritten) {
  write_servers({"127.0.0.1:1"});
  auto list = open(4);
  ASSERT_EQ(list->list().entries().size(), 5u);
  EXPECT_EQ(list->list().entries()[0].address, "127.0.0.1:1");
  EXPECT_FALSE(list->list().entries()[0].demo);
  EXPECT_TRUE(list->list().entries()[4].demo);
  // Players descending by default.
  EXPECT_EQ(list->list().sort_key(), model::list::SortKey::Players);
  EXPECT_TRUE(list->list().descending());

  ASSERT_EQ(list->add_server("127.0.0.1:2", Engine::Source, "", "").ok(), true);
  // The new row goes after the saved ones and before the demo rows: with one saved row it lands at
  // index 1.
  EXPECT_EQ(list->list().entries()[1].address, "127.0.0.1:2");
  auto loaded = persist::servers::load(dir.path());
  // Six rows are on show, but the four demo rows are left out of the file.
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[1].address, "127.0.0.1:2");
}

TEST_F(Favorites, AddServerChecksAndCanonicalises) {
  write_servers({"127.0.0.1:27015"});
  auto list = open();
  struct Case {
    const char* address;
    Engine engine;
    const char* expected;
    bool ok;
  };
  // The cases run in order on one list. An address without a port gets 27015, which makes the
  // first one a duplicate. The expected text is the error for a refused address and the new id for
  // an accepted one: engine, colon, address in lower case.
  const Case cases[] = {
      {"127.0.0.1", Engine::Source, "Already in the list", false},
      // The same address under the other engine is refused too.
      {"127.0.0.1:27015", Engine::GoldSrc, "Already in the list", false},
      {"", Engine::Source, "Enter an address", false},
      {"a b:1", Engine::Source, "Address must not contain spaces", false},
      {"Srv.Example.ORG:27016", Engine::GoldSrc, "goldsrc:srv.example.org:27016", true},
  };
  for (const auto& c : cases) {
    // The alias is trimmed to "Home", and a group of blanks alone becomes no group.
    auto r = list->add_server(c.address, c.engine, "  Home ", " ");
    ASSERT_EQ(r.ok(), c.ok) << c.address;
    EXPECT_EQ(r.ok() ? r.value() : r.error().text, c.expected) << c.address;
  }
  ASSERT_EQ(list->list().entries().size(), 2u);
  const auto& added = list->list().entries()[1];
  EXPECT_EQ(added.id, "goldsrc:srv.example.org:27016");
  EXPECT_EQ(added.alias, "Home");
  EXPECT_FALSE(added.group.has_value());
}

TEST_F(Favorites, AddEntriesDropsKnownAddressesAndForgetsTheSource) {
  write_servers({"play.example.org:27015"});
  auto list = open(2);
  // Differs from the saved row in letter case and engine, yet must count as the same server. The
  // address is set again by hand, so the capitals surely reach add_entries and the list itself has
  // to ignore them.
  Entry same = Entry::make("PLAY.example.org:27015", Engine::GoldSrc);
  same.address = "PLAY.example.org:27015";
  Entry fresh = Entry::make("127.0.0.1:9", Engine::Source);
  fresh.report = model::server::SourceReport{};
  fresh.origins.push_back({});
  fresh.demo = true;
  // The result names only the entries that were really added.
  auto ids = list->add_entries({same, fresh});
  EXPECT_THAT(ids, testing::ElementsAre("source:127.0.0.1:9"));
  // Index 1 lies between the saved row and the two demo rows. The demo mark, report and origins
  // that came with the entry are gone, so it is an ordinary favourite.
  const auto& kept = list->list().entries()[1];
  EXPECT_FALSE(kept.demo);
  EXPECT_FALSE(kept.report.has_value());
  EXPECT_TRUE(kept.origins.empty());
  EXPECT_TRUE(list->add_entries({fresh}).empty());
}

TEST_F(Favorites, RemoveAndEdit) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2"});
  auto list = open();
  const auto before = dir.read("servers.json");
  std::size_t notifies = 0;
  QObject::connect(list.get(), &ui::Entity::changed, [&] { ++notifies; });

  const std::vector<std::string> unknown{"source:127.0.0.1:5"};
  // Ids that match nothing cause no notification and no write.
  EXPECT_EQ(list->remove_many(unknown), 0u);
  EXPECT_EQ(notifies, 0u);
  EXPECT_EQ(dir.read("servers.json"), before);

  const std::vector<model::list::MetaUpdate> metas{{"source:127.0.0.1:2", "Two", "EU", "n"}};
  EXPECT_EQ(list->update_metas(metas), 1u);
  const std::vector<std::string> gone{"source:127.0.0.1:1", "source:127.0.0.1:5"};
  // One of the two ids exists, so the count is 1 and the whole call notifies once. Together with
  // the edit above that makes two.
  EXPECT_EQ(list->remove_many(gone), 1u);
  EXPECT_EQ(notifies, 2u);
  auto loaded = persist::servers::load(dir.path());
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].alias, "Two");
  EXPECT_EQ(loaded.entries[0].group, "EU");
}

TEST_F(Favorites, SortAndHideOfflineAreKeptInTheFile) {
  write_servers({"127.0.0.1:1"});
  auto list = open();
  list->set_sort(false, model::list::SortKey::Name);
  list->set_saved_hide_offline(true);
  auto loaded = persist::servers::load(dir.path());
  // Mind the order of arguments: set_sort takes the direction first, while Sort takes the key
  // first.
  EXPECT_EQ(loaded.flags.sort, (persist::servers::Sort{persist::servers::SortKey::Name, false}));
  EXPECT_TRUE(loaded.flags.hide_offline);

  // A second list on the same file must come up with the saved order and filter.
  auto again = open();
  EXPECT_EQ(again->list().sort_key(), model::list::SortKey::Name);
  EXPECT_FALSE(again->list().descending());
  EXPECT_TRUE(again->list().filter().hide_offline);
}

// Sorts chosen while the write of an earlier one still waits for a blocking thread: none of
// them waits for the disk, and the file ends with the last, also when the list goes first.
TEST_F(Favorites, QuickSortsDoNotWaitForTheDiskAndTheLastIsKept) {
  using persist::servers::Sort;
  using persist::servers::SortKey;
  // Keeps every blocking thread busy until the promise is kept.
  const auto hold_pool = [this] {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // One waiting task for each thread fills the pool, so a write posted afterwards cannot start.
    // Each task holds its own copy of the shared future.
    for (int i = 0; i < qlm_core::runtime::Runtime::kBlockingThreads; ++i) {
      asio::post(runtime.blocking_pool(), [opened] { opened.wait(); });
    }
    return gate;
  };
  write_servers({"127.0.0.1:1"});
  auto list = open();
  const auto before = dir.read("servers.json");
  auto gate = hold_pool();
  // Opens the gate once the sorts are chosen; only a sort that waits for the disk leaves it
  // to the time limit.
  std::atomic<bool> chosen = false;
  std::atomic<bool> waited = false;
  // Runs on its own thread because the test thread would be stuck if set_sort waited for the disk.
  // After ten seconds it opens the gate anyway, so that fault ends in a failed check and not in a
  // hang.
  std::thread keeper([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!chosen && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waited = !chosen;
    gate->set_value();
  });
  list->set_sort(false, model::list::SortKey::Name);
  list->set_sort(true, model::list::SortKey::Name);
  list->set_sort(false, model::list::SortKey::Ping);
  // Read while the gate is still shut, so none of the three sorts can have reached the file.
  const auto meanwhile = dir.read("servers.json");
  chosen = true;
  // Joined before waited is read and before gate is replaced, as the thread uses both.
  keeper.join();
  EXPECT_FALSE(waited);
  EXPECT_EQ(meanwhile, before);
  EXPECT_TRUE(pump_until([&] {
    return persist::servers::load(dir.path()).flags.sort == Sort{SortKey::Ping, false};
  }));

  // A promise can be kept only once, so the second part needs a new gate.
  gate = hold_pool();
  list->set_sort(true, model::list::SortKey::Map);
  list->set_sort(false, model::list::SortKey::Map);
  gate->set_value();
  // There is no pumping after this: the last sort has to be in the file by the time the list is
  // destroyed.
  list.reset();
  EXPECT_EQ(persist::servers::load(dir.path()).flags.sort, (Sort{SortKey::Map, false}));
}

TEST_F(Favorites, AnOlderFileIsCopiedAsideAtTheFirstWrite) {
  dir.write("servers.json", R"({"version": 1, "servers": [{"address": "127.0.0.1:1"}]})");
  const auto original = dir.read("servers.json");
  auto list = open();
  // Opening and querying leave an old file as it is. The change of format waits for the first
  // write.
  EXPECT_EQ(dir.read("servers.json"), original);
  list->set_sort(false, model::list::SortKey::Name);
  EXPECT_EQ(dir.read("servers.v1.json"), original);
  EXPECT_EQ(persist::servers::load(dir.path()).version, persist::servers::kVersion);
}

TEST_F(Favorites, ADamagedFileIsReportedAndCopiedAside) {
  dir.write("servers.json", "{ not json");
  auto list = open(1);
  EXPECT_EQ(list->list().entries().size(), 1u);
  ASSERT_TRUE(list->status_text().has_value());
  EXPECT_THAT(*list->status_text(), testing::StartsWith("Could not read"));
  ASSERT_TRUE(list->add_server("127.0.0.1:3", Engine::Source, "", "").ok());
  // The unreadable bytes are kept under another name before the good write replaces them.
  EXPECT_EQ(dir.read("servers.json.bad"), "{ not json");
  // The read error stays after a good write.
  EXPECT_THAT(*list->status_text(), testing::StartsWith("Could not read"));
}

TEST_F(Favorites, AFailedSaveIsShownUntilTheNextGoodOne) {
  auto list = open();
  // A folder that is not empty stands where the file should go, so writing it fails.
  fs::create_directories(dir / "servers.json" / "blocker");
  EXPECT_EQ(list->add_entries({Entry::make("127.0.0.1:3", Engine::Source)}).size(), 1u);
  ASSERT_TRUE(list->status_text().has_value());
  EXPECT_THAT(*list->status_text(), testing::StartsWith("Could not save server list: "));
  EXPECT_EQ(list->save_error(), list->status_text());
  // By default an entry that could not be saved stays in the list, so a later save can still write
  // it. That is what save() does below.
  EXPECT_EQ(list->list().entries().size(), 1u);
  fs::remove_all(dir / "servers.json");
  EXPECT_TRUE(list->save());
  EXPECT_FALSE(list->status_text().has_value());
  EXPECT_FALSE(list->save_error().has_value());
  EXPECT_EQ(persist::servers::load(dir.path()).entries.size(), 1u);
}

// The editing dialogs undo what could not be written, so a second try works once the
// folder is writable again.
TEST_F(Favorites, AnUnsavedEditIsUndoneWhenAsked) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2"});
  auto list = open(2);
  const auto before = dir.read("servers.json");
  // The file has to go first, as a folder of the same name takes its place.
  fs::remove(dir / "servers.json");
  fs::create_directories(dir / "servers.json" / "blocker");
  const auto undo = state::servers::OnSaveError::Undo;

  // add_server takes no such option. It takes the row back by itself and returns the save error.
  auto added = list->add_server("127.0.0.1:3", Engine::Source, "", "");
  ASSERT_FALSE(added.ok());
  EXPECT_THAT(added.error().text, testing::StartsWith("Could not save server list: "));
  EXPECT_TRUE(list->add_entries({Entry::make("127.0.0.1:4", Engine::Source)}, undo).empty());
  EXPECT_THAT(list->save_error(), testing::Optional(testing::StartsWith("Could not save")));

  const std::vector<model::list::MetaUpdate> metas{{"source:127.0.0.1:2", "Two", "EU", "n"}};
  // A change that was undone counts as none, so the result is 0 although the id exists.
  EXPECT_EQ(list->update_metas(metas, undo), 0u);
  const std::vector<std::string> ids{"source:127.0.0.1:1"};
  EXPECT_EQ(list->remove_many(ids, undo), 0u);
  EXPECT_TRUE(list->save_error().has_value());

  const auto& entries = list->list().entries();
  // Two saved and two demo rows, as before the four attempts. The order is checked too: the
  // removed row must return to its old place.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, "source:127.0.0.1:1");
  EXPECT_EQ(entries[1].id, "source:127.0.0.1:2");
  EXPECT_FALSE(entries[1].alias || entries[1].group || entries[1].notes);
  // The list of groups must forget "EU" again, not just the row.
  EXPECT_THAT(list->list().groups(), testing::Not(testing::Contains("EU")));

  fs::remove_all(dir / "servers.json");
  ASSERT_TRUE(list->add_server("127.0.0.1:3", Engine::Source, "", "").ok());
  EXPECT_FALSE(list->save_error().has_value());
  // The same ids as in the failed attempt work now, which leaves ports 2 and 3 in the file.
  EXPECT_EQ(list->remove_many(ids, undo), 1u);
  auto loaded = persist::servers::load(dir.path());
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[1].address, "127.0.0.1:3");
  EXPECT_NE(dir.read("servers.json"), before);
}

TEST_F(Favorites, QueryRowsWithNothingPendingStartsNoRound) {
  auto list = open();
  list->query_rows();
  // Round ids count from 1, so 0 means that no round has started.
  EXPECT_EQ(list->round_id(), 0u);
}

}  // namespace

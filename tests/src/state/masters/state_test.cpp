/*
 * Runs MastersState against a local fake HTTP server and a temporary folder, checking how it
 * fetches the master directory, reuses the cached copy, saves the user's choice and builds rows
 * for display. The clock is a plain number owned by the fixture, so a copy is aged by adding
 * seconds and not by waiting. Fetches finish in the background, so the tests pump the Qt event
 * loop until fetching() is false before they read a result. Making a second state over the same
 * folder plays the part of an app restart.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/runtime/runtime.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "state/masters/masters_state.h"
#include "support/core_app.h"
#include "support/env_var.h"

namespace {

using qlm_core::region::Region;
using state::masters::MastersEnv;
using state::masters::MastersState;

// Gives up after ten seconds, so a fetch that hangs fails the test instead of blocking the run.
// Events are processed on the calling thread, which lets results queued for it arrive while it
// waits.
template <typename F>
bool wait_until(F done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  // Asked once more after the loop, so a condition met during the last pass still counts and a
  // timeout gives false.
  return done();
}

const char* kAnswer = R"({"version": 1, "updated_at": 10, "masters": [
  {"id": "eu", "name": "Euro \u202eMaster", "operator": "Acme", "udp": "Eu.Host:27010",
   "regions": ["europe"], "http": "https://eu.test/list", "description": "Fast"},
  {"id": "ww", "name": "World", "udp": ["w1.host", "w2.host"], "regions": "world"}]})";

class MastersStateFixture : public ::testing::Test {
 protected:
  // The route is set before any state exists because making one can already start a fetch. A test
  // that wants another reply replaces the route before it calls make().
  MastersStateFixture() {
    core_app();
    server.on("/v1/masters", fakes::HttpReply::json(kAnswer));
  }
  std::unique_ptr<MastersState> make() {
    MastersEnv env;
    env.runtime = &rt;
    // Captures the fixture and not the number, so a later change to now also reaches states that
    // were made earlier.
    env.now = [this] { return now; };
    return std::make_unique<MastersState>(folder.path(), env);
  }
  std::size_t gets() const { return server.requests().size(); }

  qlm_core::runtime::Runtime rt{1, 2};
  fakes::HttpServer server;
  // Must stay below server: members are initialised in declaration order, and this one reads the
  // server's URL.
  test_support::EnvVar api{"QLM_MASTERS_API", server.url("/v1/masters").c_str()};
  fakes::TempFolder folder;
  // Counted in seconds: the six-hour limit in the tests is 21600.
  std::int64_t now = 100000;
};

// The built-in directory as this build carries it (its hosts are set when building).
sources::directory::Directory built_in() {
  // Parsed from the text in the build, so comparisons with it hold whatever hosts were set. The
  // text must parse, since the result is dereferenced unchecked.
  return *sources::directory::parse(sources::directory::builtin_text());
}

TEST_F(MastersStateFixture, FetchesTheDirectoryOnceWithoutACopyAndCachesIt) {
  auto state = make();
  EXPECT_EQ(state->origin().kind, state::masters::DirectoryOrigin::Kind::BuiltIn);
  EXPECT_EQ(state->directory(), built_in());
  // No copy is in the folder yet, so making the state has started the fetch by itself.
  EXPECT_TRUE(state->fetching());
  EXPECT_EQ(state->directory_line().first, "Checking the directory…");
  state->fetch_directory();  // a second call while one runs does nothing
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));
  EXPECT_EQ(gets(), 1u);
  EXPECT_EQ(state->directory_line(),
            (std::pair<std::string, bool>{"Directory updated just now", false}));
  ASSERT_EQ(state->directory().masters.size(), 2u);
  EXPECT_EQ(state->directory().masters[0].name, "Euro Master");
  EXPECT_TRUE(folder.exists("masters-directory.json"));

  // With a copy under six hours old nothing is fetched at start.
  now += 21599;
  // The copy is 21599 seconds old, one short of 6 * 3600, so it still counts as fresh. The age is
  // rounded down: 5.99 hours reads "5 h".
  auto second = make();
  EXPECT_EQ(second->origin().kind, state::masters::DirectoryOrigin::Kind::Cached);
  EXPECT_FALSE(second->fetching());
  EXPECT_EQ(second->directory_line().first, "Directory updated 5 h ago");
  EXPECT_EQ(gets(), 1u);
  second->hourly_check();
  EXPECT_FALSE(second->fetching());
  // The age is now exactly 21600, and the limit itself already counts as too old.
  now += 1;
  second->hourly_check();
  EXPECT_TRUE(second->fetching());
  ASSERT_TRUE(wait_until([&] { return !second->fetching(); }));
  EXPECT_EQ(gets(), 2u);

  // A copy dated in the future is fetched again.
  now = 5;
  auto future = make();
  EXPECT_TRUE(future->fetching());
  ASSERT_TRUE(wait_until([&] { return !future->fetching(); }));
}

TEST_F(MastersStateFixture, AFailedFetchKeepsTheCopyAndRetriesEverySixHours) {
  server.on("/v1/masters", fakes::HttpReply::json("{}", 500));
  auto state = make();
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));
  EXPECT_EQ(state->directory_error(), "protocol error: HTTP 500 Internal Server Error");
  EXPECT_EQ(state->directory_line(),
            (std::pair<std::string, bool>{
                "Directory unavailable · showing the list built into the app", true}));
  EXPECT_EQ(state->directory(), built_in());
  // After a failure the six hours run from the failed attempt: 3600 seconds later nothing starts,
  // and at 21600 in total the next check tries again.
  now += 3600;
  state->hourly_check();
  EXPECT_FALSE(state->fetching());
  now += 21600 - 3600;
  state->hourly_check();
  EXPECT_TRUE(state->fetching());
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));
  EXPECT_EQ(gets(), 2u);

  // With a cached copy of three hours the line names its age.
  ASSERT_TRUE(sources::directory::save_cache(folder.path(), now - 3 * 3600, kAnswer));
  auto cached = make();
  // A three-hour copy is fresh enough that no fetch starts by itself, so the test asks for one;
  // the route still answers 500.
  cached->fetch_directory();
  ASSERT_TRUE(wait_until([&] { return !cached->fetching(); }));
  EXPECT_EQ(cached->directory_line(),
            (std::pair<std::string, bool>{"Directory unavailable · showing the copy from 3 h ago",
                                          true}));
}

TEST_F(MastersStateFixture, ChoiceIsSavedAndDamagedFileKeptAside) {
  folder.write("masters.json", "{\"masters\": [");
  auto state = make();
  ASSERT_TRUE(state->file_error());
  EXPECT_TRUE(state->file_error()->starts_with("Could not read "));
  EXPECT_TRUE(state->file().custom.empty());
  // Let the first fetch finish before subscribing, or its events would be added to the count
  // below.
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));

  int events = 0;
  QObject receiver;
  state->events().subscribe(&receiver, [&](const state::masters::MastersEvent&) { ++events; });
  // A typed address a directory master lists (other letter case) turns that master on.
  EXPECT_EQ(state->add_custom("", "EU.host")->id, "eu");
  EXPECT_TRUE(state->file().custom.empty());
  EXPECT_FALSE(state->file_error());
  EXPECT_EQ(folder.read("masters.json.bad"), "{\"masters\": [");
  // A URL must match byte for byte.
  EXPECT_EQ(state->add_custom("Mine", "https://EU.test/list")->id,
            "custom:url:https://EU.test/list");
  EXPECT_EQ(state->add_custom("", "bad host").error(), "Address must not contain spaces");
  state->save();
  QCoreApplication::processEvents();
  // Only the two accepted additions are counted; the refused address and the plain save() add
  // nothing.
  EXPECT_EQ(events, 2);
  EXPECT_EQ(state->book()->specs.size(), 2u);

  auto reread = persist::masters::load_file(folder.path());
  EXPECT_FALSE(reread.error);
  EXPECT_EQ(reread.file, state->file());
  // Starts at the number of custom masters already there, one at this point, so the loop adds 63
  // and stops exactly at the limit of 64.
  for (int i = static_cast<int>(state->file().custom.size()); i < 64; ++i) {
    ASSERT_TRUE(state->add_custom("", "h" + std::to_string(i)));
  }
  const auto on_disk = folder.read("masters.json");
  EXPECT_EQ(state->add_custom("", "one.more").error(), "At most 64 custom masters");
  EXPECT_EQ(folder.read("masters.json"), on_disk);
}

TEST_F(MastersStateFixture, AFailedCopyAsideNeverHoldsBackTheSave) {
  folder.write("masters.json", "{\"masters\": [");
  // A folder in the copy's place makes the copy fail.
  folder.write("masters.json.bad/keep", "x");
  auto state = make();
  ASSERT_TRUE(state->file_error());
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));
  EXPECT_TRUE(state->set_enabled("ww", true));
  // A successful save clears the earlier read error even though the damaged text could not be
  // copied. The text after << is evaluated only if the check fails, when the optional does hold a
  // message.
  EXPECT_FALSE(state->file_error()) << *state->file_error();
  auto reread = persist::masters::load_file(folder.path());
  EXPECT_FALSE(reread.error);
  EXPECT_EQ(reread.file.enabled_masters, std::set<std::string>{"ww"});
}

TEST_F(MastersStateFixture, RowsSearchTargetsAndSaveFailures) {
  auto state = make();
  ASSERT_TRUE(wait_until([&] { return !state->fetching(); }));
  auto rows = state::masters::rows(*state);
  ASSERT_EQ(rows.size(), 2u);
  // The HTTP list is shown first and the other addresses are only counted: this master has one
  // list and one UDP host, hence (+1).
  EXPECT_EQ(rows[0].target(), "https://eu.test/list (+1)");
  EXPECT_EQ(rows[1].target(), "udp w1.host:27010 (+1)");
  EXPECT_EQ(rows[0].regions_text(), "Europe");
  EXPECT_TRUE(rows[0].matches("europe"));
  EXPECT_TRUE(rows[0].matches("fast"));
  // The name is just "World", so this match comes from the text of its region.
  EXPECT_TRUE(rows[1].matches("worldwide"));
  EXPECT_FALSE(rows[0].matches("worldwide"));
  EXPECT_TRUE(rows[1].matches(""));
  state::masters::MasterRow none;
  EXPECT_EQ(none.target(), "");
  EXPECT_FALSE(state->status("eu"));

  // A folder that cannot be written: the text is kept and the choice stays in force.
  std::filesystem::remove_all(folder.path());
  // Writing a file below masters.json makes a folder of that name, which the save cannot replace
  // with a file.
  folder.write("masters.json/x", "");
  EXPECT_TRUE(state->set_enabled("ww", true));
  ASSERT_TRUE(state->file_error());
  EXPECT_TRUE(state->file_error()->starts_with("Could not save masters.json: "));
  EXPECT_EQ(state->book()->specs.size(), 1u);
  // A region change still reaches the specs in the book while saving keeps failing.
  state->set_region(Region::Europe);
  EXPECT_EQ(state->book()->specs[0].region, 3);
}

}  // namespace

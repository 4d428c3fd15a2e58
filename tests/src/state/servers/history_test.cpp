/*
 * Runs one round of the favourites against two fake servers on loopback, with the real recorder
 * writing to a file, and then reads that file back with SQL. The recorder writes after a delay, so
 * the test polls the file until the rows have arrived.
 */
#include <QThread>
#include <chrono>

#include "core/history/sqlite.h"
#include "fakes/a2s_server.h"
#include "fixture.h"
#include "services/history/recorder.h"

namespace {

using namespace servers_test;
using state::servers::ServerListState;
using namespace std::chrono_literals;

class RecordedRounds : public ListFixture {
 protected:
  // Gives the first column of the first row, or -1 if the file cannot be opened, the query cannot
  // be prepared or no row comes. The polling loop thus reads a file or table that is not there yet
  // as "not yet". Opening read-only without create keeps the check from making the file itself.
  std::int64_t count(const std::string& sql) {
    auto db = qlm_core::history::sqlite::Database::open((dir / "history.sqlite").string(),
                                                        {.create = false, .read_only = true});
    if (!db) return -1;
    // The recorder may be writing at this moment, so wait for its lock for up to two seconds.
    db->set_busy_timeout_ms(2000);
    auto stmt = db->prepare(sql);
    if (!stmt) return -1;
    auto row = stmt->step();
    return row && *row ? stmt->int64(0) : -1;
  }
};

TEST_F(RecordedRounds, FavouritesOnFakeServersLandInTheHistoryFile) {
  fakes::A2sServer one;
  fakes::A2sServerConfig other_config;
  other_config.info.map = "cp_badlands";
  other_config.info.players = 7;
  // A second loopback address lets the SQL below pick this server out by host.
  fakes::A2sServer other(other_config, "127.0.0.2");
  ASSERT_TRUE(one.ok() && other.ok());
  write_servers({one.address(), other.address()});
  wall = 1767614400;
  services::history::Options options;
  options.flush_delay = 50ms;  // two seconds in the program
  options.wall_seconds = [this] { return wall; };
  // A line logged by the recorder fails the test.
  options.log = [](const std::string& line) { ADD_FAILURE() << line; };
  auto store = services::history::Recorder::start(runtime, dir / "history.sqlite", options);
  auto e = env(false);
  e.recorder = store;
  auto list = ServerListState::favorites(e, dir.path(), 2);  // and two demo rows
  ASSERT_TRUE(wait_idle(*list));
  // The write lands about one flush delay after the batch; a minute only bounds a hang.
  const auto give_up = std::chrono::steady_clock::now() + 1min;
  while (count("SELECT count(*) FROM maps") != 2 && std::chrono::steady_clock::now() < give_up) {
    pump_for(5ms);
  }
  // Two, not four: the demo rows must leave nothing in the file.
  ASSERT_EQ(count("SELECT count(*) FROM maps"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM samples"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM servers"), 2);
  EXPECT_EQ(count("SELECT players FROM samples JOIN servers ON id = server WHERE address LIKE "
                  "'127.0.0.2:%'"),
            7);
  EXPECT_EQ(count("SELECT t FROM samples LIMIT 1"), wall);
}

}  // namespace

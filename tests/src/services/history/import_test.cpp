/*
 * Checks the import of map history from another SQLite file into the recorder's own store. A scan
 * first counts what the source holds; the import then runs in the background and reports through a
 * channel, which drain reads until it closes. The store opens in the background too, and an import
 * needs it open, so the first test waits for that, while the second makes the open fail.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/runtime/runtime.h"
#include "fakes/temp_folder.h"
#include "services/history/recorder.h"

namespace {

namespace qt = qlm_core::history::qt;
using services::history::ImportEvent;
using services::history::ImportFailed;
using namespace std::chrono_literals;

// One fixed time for the recorder's clock, the scan and the source rows, so the row ages don't
// depend on when the test runs.
constexpr std::int64_t kNow = 1767614400;

// Ends only when the channel closes, so the import must let go of its sender after the last event;
// otherwise this would block for good. The receive runs on the runtime's threads while the test
// thread waits.
std::vector<ImportEvent> drain(qlm_core::runtime::Runtime& rt,
                               qlm_core::runtime::Receiver<ImportEvent>& rx) {
  std::vector<ImportEvent> out;
  for (;;) {
    auto next = asio::co_spawn(rt.executor(), rx.recv(), asio::use_future).get();
    if (!next) return out;
    out.push_back(std::move(*next));
  }
}

class RecorderImport : public ::testing::Test {
 protected:
  std::shared_ptr<services::history::Recorder> start() {
    services::history::Options options;
    options.wall_seconds = [] { return kNow; };
    // Puts maintenance far beyond the length of the test, so it can't touch the store meanwhile.
    options.first_maintenance = 1h;
    options.log = [](const std::string&) {};
    return services::history::Recorder::start(runtime, dir / "history.sqlite", options);
  }

  // Declared before the runtime and so destroyed after it: the folder outlasts the tasks that use
  // its files.
  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
};

TEST_F(RecorderImport, ReportsProgressThenTheStats) {
  const auto source = dir / "qlm_analytics.db";
  // The stream is a temporary, closed at the end of this statement, so the script is fully on disk
  // when sqlite3 reads it.
  std::ofstream(dir / "src.sql")
      << "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, "
         "map_name);\n"
         "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES ('192.0.2.1:27015', "
      << kNow - 100 << ", 'a'), ('192.0.2.1:27015', " << kNow - 50 << ", 'b');\n";
  // Needs the sqlite3 command on the path; without it the test stops here.
  ASSERT_EQ(
      std::system(
          ("sqlite3 '" + source.string() + "' < '" + (dir / "src.sql").string() + "'").c_str()),
      0);
  // The store handle stays null until the background open is done, and an import before that would
  // only report that it is not open.
  auto recorder = start();
  while (!recorder->store()->get()) std::this_thread::sleep_for(1ms);
  auto scan = services::history::scan_qt(source.string(), kNow);
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(scan->map_rows, 2u);
  auto [tx, rx] = qlm_core::runtime::make_channel<ImportEvent>();
  recorder->import_qt(source.string(), std::make_shared<std::atomic<bool>>(false), std::move(tx));
  auto events = drain(runtime, rx);
  // Both rows fit in one step, so there is a single progress event with 2 done, and the stats come
  // last.
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<qt::ImportProgress>(events[0]));
  EXPECT_EQ(std::get<qt::ImportProgress>(events[0]).done, 2u);
  ASSERT_TRUE(std::holds_alternative<qt::ImportStats>(events[1]));
  EXPECT_EQ(std::get<qt::ImportStats>(events[1]).map_changes, 2u);
  EXPECT_EQ(services::history::scan_qt((dir / "missing.db").string(), kNow).error(),
            (dir / "missing.db").string() + ": file not found");
  // A file gone between the scan and the import is told in the same words.
  auto [gone_tx, gone_rx] = qlm_core::runtime::make_channel<ImportEvent>();
  recorder->import_qt((dir / "missing.db").string(), std::make_shared<std::atomic<bool>>(false),
                      std::move(gone_tx));
  const auto gone = drain(runtime, gone_rx);
  // The failure is the only event: no progress comes before it and no stats follow.
  ASSERT_EQ(gone.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<ImportFailed>(gone[0]));
  EXPECT_EQ(std::get<ImportFailed>(gone[0]).text,
            (dir / "missing.db").string() + ": file not found");
}

TEST_F(RecorderImport, AfterAFailedOpenTheImportSaysNotOpen) {
  std::filesystem::create_directories(dir / "history.sqlite");  // a folder: the open fails
  auto recorder = start();
  // A failed open leaves the store handle null, just as a pending one does, so there is nothing to
  // poll for and a short pause has to do.
  std::this_thread::sleep_for(50ms);
  auto [tx, rx] = qlm_core::runtime::make_channel<ImportEvent>();
  // This source doesn't exist either, yet the answer is about the store: that is checked before
  // the source file.
  recorder->import_qt((dir / "x.db").string(), nullptr, std::move(tx));
  auto events = drain(runtime, rx);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<ImportFailed>(events[0]));
  EXPECT_EQ(std::get<ImportFailed>(events[0]).text, "history.sqlite is not open (yet)");
}

}  // namespace

#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/history/history.h"
#include "core/runtime/runtime.h"
#include "dialogs/history/history_dialog.h"
#include "fakes/temp_folder.h"
#include "services/history/recorder.h"

namespace history_test {

// Mon 5 Jan 2026 12:00 UTC.
inline constexpr std::int64_t kNow = 1767614400;
inline constexpr const char* kAddress = "192.0.2.10:27015";

// Runs an SQL script through the sqlite3 command-line shell.
inline void sqlite3_cli(const std::filesystem::path& db, const std::string& script) {
  const auto file = db.parent_path() / "fixture.sql";
  {
    std::ofstream out(file);
    out << script;
  }
  const std::string command = "sqlite3 -bail '" + db.string() + "' < '" + file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A history file written by the sqlite3 shell over the store's schema, and a recorder that
// reads it at a fixed clock.
class HistoryFixture {
 public:
  explicit HistoryFixture(bool with_data = true) {
    {
      // Watermarks two days back: the last day lives in raw samples.
      auto store = qlm_core::history::History::open(path().string(), kNow - 2 * 86400);
      EXPECT_TRUE(store.ok());
    }
    if (with_data) sqlite3_cli(path(), script());
  }

  std::shared_ptr<services::history::Recorder> start() {
    services::history::Options options;
    options.wall_seconds = [] { return kNow; };
    options.first_maintenance = std::chrono::hours(1);
    options.log = [](const std::string&) {};
    recorder = services::history::Recorder::start(runtime, path(), options);
    while (!recorder->store()->get()) QThread::msleep(1);
    return recorder;
  }

  dialogs::history::Source source() {
    if (!recorder) start();
    return {&runtime, recorder, kit::chart::utc_split, [] { return kNow; }};
  }

  std::filesystem::path path() const { return dir / "history.sqlite"; }

  // A day of samples every 5 minutes with pings from good to poor and a silent stretch,
  // a month of hourly buckets, and three map changes (the newest still running).
  static std::string script() {
    std::string s =
        "BEGIN;\nINSERT INTO servers (id, address) VALUES (1, '" + std::string(kAddress) + "');\n";
    for (int i = 0; i < 288; ++i) {
      const std::int64_t t = kNow - 86400 + 300 + i * 300;
      const int ping = 20 + (i * 3) % 190;
      const bool silent = i >= 120 && i < 132;
      s += "INSERT INTO samples VALUES (1, " + std::to_string(t) + ", " +
           (silent ? std::string("NULL") : std::to_string(ping)) + ", " + std::to_string(i % 24) +
           ", 1, 24);\n";
    }
    for (int h = 3; h < 24 * 30; ++h) {
      const std::int64_t t = kNow - 2 * 86400 - h * 3600;
      const int avg = 40 + h % 50;
      s += "INSERT INTO buckets_1h VALUES (1, " + std::to_string(t - t % 3600) + ", 12, " +
           std::to_string(12 * avg) + ", 30, " + std::to_string(avg + 20 + h % 30) + ", 12, " +
           std::to_string(12 * (h % 20)) + ", " + std::to_string(h % 20 + 2) + ", 24);\n";
    }
    s += "INSERT INTO maps VALUES (1, " + std::to_string(kNow - 7200) + ", 'de_dust2');\n";
    s += "INSERT INTO maps VALUES (1, " + std::to_string(kNow - 5400) +
         ", 'cp_granary_with_a_very_long_name_indeed');\n";
    s += "INSERT INTO maps VALUES (1, " + std::to_string(kNow - 1800) + ", 'de_inferno');\n";
    s += "COMMIT;\n";
    return s;
  }

  fakes::TempFolder dir;
  qlm_core::runtime::Runtime runtime;
  std::shared_ptr<services::history::Recorder> recorder;
};

// Runs the event loop until `done` holds (reads always come back).
template <typename F>
void pump_until(F done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  ASSERT_TRUE(done());
}

}  // namespace history_test

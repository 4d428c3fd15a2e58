/*
 * Drives the history import dialog against real SQLite files and a real recorder. A test writes a
 * source file with the sqlite3 shell, puts its path in QLM_QT_HISTORY or types it into the dialog,
 * then waits for the phase to leave Reading or Importing. It then checks the phase together with
 * the texts, colours, focus and buttons the user would meet. The variable is set before the dialog
 * opens, and the recorder runs on a fixed clock so that dates and age limits stay the same on any
 * day.
 */
#include <fmt/format.h>
#include <time.h>

#include <QThread>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/history/sqlite.h"
#include "dialogs/qt_history/qt_history_dialog.h"
#include "dialogs/qt_history/texts.h"
#include "kit/button/button.h"
#include "kit/text_input/text_input.h"
#include "services/history/recorder.h"
#include "src/dialogs/dialogs_fixture.h"
#include "support/a11y_events.h"
#include "support/env_var.h"

namespace {

using dialogs::qt_history::QtHistoryDialog;
namespace qh = dialogs::qt_history;
namespace qt = qlm_core::history::qt;
namespace palette = kit::style::palette;
using test_support::EnvVar;

// The recorder's clock and the row times both derive from this value, so changing it changes the
// dates in the expected summaries.
constexpr std::int64_t kNow = 1767614400;  // Mon 5 Jan 2026 12:00 UTC

// The timestamp columns have no declared type, so SQLite stores each value as it is given: an
// integer stays an integer and a number with .5 stays a real. One test below needs that
// difference.
const char* kSchema =
    "CREATE TABLE latency_samples (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, ping_ms);\n"
    "CREATE TABLE player_counts (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, player_count,"
    " max_players);\n"
    "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, map_name);\n";

// `rows` latency rows over the last 13 days for two servers, a few player counts and map
// changes, and one row each that times out, is skipped and repeats its map.
std::string history_script(int rows) {
  // Rows are 3 s apart, so even 300,000 of them span 900,000 s, about 10.4 days, and end before
  // kNow.
  const std::string t0 = std::to_string(kNow - 13 * 86400);
  // The recursive query counts i from 1 to rows, alternating two servers, with pings from 20 to
  // 109 ms. With the fixed rows added, a script of 10 gives 11 pings, 2 player counts and 3 map
  // changes. One transaction around it saves a commit per statement.
  return std::string(kSchema) + "BEGIN;\n" +
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows) +
         ") INSERT INTO latency_samples (server_key, timestamp, ping_ms)"
         " SELECT '192.0.2.' || (1 + i % 2) || ':27015', " +
         t0 + " + i * 3, 20 + i % 90 FROM n;\n" +
         "INSERT INTO latency_samples (server_key, timestamp, ping_ms) VALUES"
         " ('192.0.2.1:27015', " +
         std::to_string(kNow - 60) + ", 2000);\n" +
         "INSERT INTO player_counts (server_key, timestamp, player_count, max_players) VALUES"
         " ('192.0.2.1:27015', " +
         std::to_string(kNow - 600) +
         ", 5, 24),"
         " ('192.0.2.2', " +
         std::to_string(kNow - 600) + ", 1001, 24);\n" +
         "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
         " ('192.0.2.1:27015', " +
         std::to_string(kNow - 3000) +
         ", 'de_dust2'),"
         " ('192.0.2.1:27015', " +
         std::to_string(kNow - 2000) +
         ", 'de_dust2'),"
         " ('192.0.2.2:27015', " +
         std::to_string(kNow - 1000) + ", 'cp_well');\n" + "COMMIT;\n";
}

// Binary mode keeps the bytes as they are, so two calls can show that an import left the source
// file unchanged.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to `ms` for `done`, running the event loop; the bound only ends a hung test.
template <typename F>
bool wait_for(F done, int ms = 120000) {
  // Returns as soon as done holds, and false when the time runs out, so callers wrap it in an
  // assertion.
  return QTest::qWaitFor(done, ms);
}

// Once armed, holds the import after its first page until released, so a Stop sent in
// between is read before the next page however fast the import runs.
class PageHold {
 public:
  // Call this before the import starts; until then pass lets pages through. Nothing resets
  // released_, so arming again after a release holds nothing.
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  void release() {
    {
      // The inner scope gives up the mutex before the notify, so the woken thread can take it at
      // once.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }
  // On the import's thread, after each page.
  void pass() {
    // The condition is tested under the mutex before sleeping, so a release that came earlier is
    // not missed.
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return !armed_ || released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool armed_ = false;
  bool released_ = false;
};

// Each test has one source path, one hold and at most one recorder, which backend makes on first
// use. A test that needs a special recorder sets the field itself and skips backend.
class QtHistoryTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Dates are written in the local time zone; the test's is UTC.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; localtime_r is not required to look at it again
    // by itself.
    tzset();
    source = dir_ / "qt" / "qlm_analytics.db";
    // Neither std::ofstream nor the sqlite3 shell creates missing folders, and make_source writes
    // into this one.
    std::filesystem::create_directories(source.parent_path());
  }
  void TearDown() override {
    // Comes first because a test that left early on a failed ASSERT may still have the import's
    // thread waiting in pass.
    hold->release();
    // The store closes on the runtime once nothing holds it; the folder goes after that.
    std::weak_ptr<qlm_core::history::History> store;
    // A weak pointer watches the store without keeping it open. If the store never opened it is
    // empty, counts as expired, and the wait below ends at once.
    if (recorder) store = recorder->store()->get();
    // The dialog was given the recorder in its Backend, so the workspace goes before the fixture
    // drops its own pointer.
    workspace_.reset();
    recorder.reset();
    // At most 10,000 sleeps of 1 ms, so a store that stays in use delays the end of the test by
    // some ten seconds but does not hang it.
    for (int i = 0; i < 10000 && !store.expired(); ++i) QThread::msleep(1);
    // With an error code, a failed removal does not throw, and the base TearDown still runs.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    DialogsTest::TearDown();
  }

  // The predecessor's file, written by the sqlite3 shell.
  void make_source(const std::filesystem::path& path, const std::string& script) {
    const auto sql = path.string() + ".sql";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the shell reads it.
    std::ofstream(sql) << script;
    // With -bail the shell stops at the first SQL error and returns a non-zero status. The paths
    // stand in single quotes, so they must not contain one.
    const std::string command = "sqlite3 -bail '" + path.string() + "' < '" + sql + "'";
    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // A recorder at a fixed clock over history.sqlite in the configuration folder.
  qh::Backend backend(bool history_on = true) {
    qh::Backend b;
    // A Backend without runtime and recorder is how the dialog learns that history is off.
    if (!history_on) return b;
    // Later calls in the same test reuse the recorder and its store.
    if (!recorder) {
      services::history::Options options;
      // The import measures a row's age against this clock, so a fixed one keeps the 400-day limit
      // in step with the rows the scripts write.
      options.wall_seconds = [] { return kNow; };
      // An hour is far beyond a test's length, so maintenance does not run in the middle of an
      // import.
      options.first_maintenance = std::chrono::hours(1);
      options.log = [](const std::string&) {};
      // The callback holds its own shared pointer, so the hold stays alive for the import's thread
      // even if the fixture lets go first.
      options.import_page = [hold = hold](const qt::ImportProgress&) { hold->pass(); };
      recorder =
          services::history::Recorder::start(hub_->runtime(), dir_ / "history.sqlite", options);
      // The store opens after start has returned, and an import begun before that fails with "is
      // not open (yet)".
      wait_for([this] { return recorder->store()->get() != nullptr; }, 5000);
    }
    b.runtime = &hub_->runtime();
    b.recorder = recorder;
    return b;
  }

  // Opens the dialog in the main window's dialog layer, as the workspace does.
  QtHistoryDialog* open_history(qh::Backend b) {
    auto* browser = workspace_->browser();
    // The lambda captures b by reference and moves it out, so it has to run once, before
    // open_history returns.
    workspace_->dialog_host()->show_dialog([&](QWidget* layer) -> QWidget* {
      return new QtHistoryDialog(browser, layer, std::move(b));
    });
    settle();
    return dialog<QtHistoryDialog>();
  }

  // True for any phase but Reading, including a failure or a read that never began, so callers
  // check the phase next.
  static bool settled(QtHistoryDialog* d) {
    return wait_for([d] { return !std::holds_alternative<qh::Reading>(d->phase()); });
  }
  // Likewise true after a failure as well as a success; callers assert Done before they look at
  // the figures.
  static bool finished(QtHistoryDialog* d) {
    return wait_for([d] { return !std::holds_alternative<qh::Importing>(d->phase()); });
  }
  // The field may already hold a path from the variable or an earlier case, so it is cleared
  // before typing. Return then starts the read.
  void read_path(QtHistoryDialog* d, const std::string& path) {
    d->path_input()->focus_handle().focus();
    d->path_input()->clear();
    type(QString::fromStdString(path));
    press(Qt::Key_Return);
  }
  // std::get throws unless the phase is Done. The reference leads into the dialog's phase, so copy
  // the figures if they are needed after the next read or import.
  static const qt::ImportStats& stats(QtHistoryDialog* d) {
    return std::get<qh::Done>(d->phase()).stats;
  }

  std::filesystem::path source;
  std::shared_ptr<services::history::Recorder> recorder;
  std::shared_ptr<PageHold> hold = std::make_shared<PageHold>();
};

TEST_F(QtHistoryTest, HistoryOffSaysSoAndImportsNothing) {
  make_source(source, history_script(10));
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend(false));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "history-import-dialog");
  EXPECT_EQ(d->title(), "Import history from Qelmar");
  EXPECT_FALSE(d->history_on());
  // With history off the dialog fills in the path but does not start reading by itself.
  EXPECT_TRUE(std::holds_alternative<qh::Idle>(d->phase()));
  EXPECT_EQ(d->path_input()->text(), source.string());
  EXPECT_EQ(focused(), d->path_input()->focus_handle().widget());
  EXPECT_EQ(status_of(d->summary()).toStdString(), qh::kHistoryOff);
  EXPECT_EQ(colour_of(d->summary()), palette::kError);
  EXPECT_TRUE(d->read_button()->disabled());
  EXPECT_EQ(d->close_button()->caption(), "Cancel");
  // Opening the dialog is enough to save that the import was offered; nothing has been read yet.
  EXPECT_NE(saved_text().find("\"qtHistoryOffered\": true"), std::string::npos);
  grab("qt-history-off");

  // Enter still reads the file; importing then has nowhere to go.
  press(Qt::Key_Return);
  ASSERT_TRUE(settled(d));
  ASSERT_TRUE(std::holds_alternative<qh::Scanned>(d->phase()));
  EXPECT_EQ(status_of(d->summary()).toStdString(), qh::kHistoryOff);
  ASSERT_TRUE(d->submit_button()->isVisible());
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(std::holds_alternative<qh::Scanned>(d->phase()));
  // A running import has a cancel flag, so null shows that the click began none.
  EXPECT_EQ(d->cancel_flag(), nullptr);
}

TEST_F(QtHistoryTest, WithoutAFileTheDialogAsksForItsPath) {
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  // No wait is needed: the phase is already Failed when open_history returns, without a read.
  ASSERT_TRUE(std::holds_alternative<qh::Failed>(d->phase()));
  EXPECT_EQ(status_of(d->summary()).toStdString(), qh::kNotFound);
  EXPECT_EQ(colour_of(d->summary()), palette::kError);
  EXPECT_TRUE(d->path_input()->invalid());
  EXPECT_EQ(d->path_input()->label(), "Path to the Qelmar qlm_analytics.db");
  EXPECT_EQ(d->path_input()->placeholder(), "Path to the Qt app's qlm_analytics.db");
  EXPECT_FALSE(d->submit_button()->isVisible());
  // Read stays enabled, as typing a path and reading it is the way out of this state.
  EXPECT_FALSE(d->read_button()->disabled());
  grab("qt-history-not-found");
  // Tab cycles through the path field, Read and Cancel; Escape closes.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->read_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->close_button());
  // The import button is hidden here, so the third Tab wraps round to the path field.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->path_input()->focus_handle().widget());
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
}

// The summary counts the rows the file holds and the days they span, whatever order their
// ids are in and however many ids were left unused.
TEST_F(QtHistoryTest, TheSummaryDescribesAFileWithUnusedAndUnorderedIds) {
  const auto at = [](std::int64_t t) { return std::to_string(t); };
  // The newest ping has the lowest id and the oldest sits in the middle, so dates taken from the
  // first and last id would be wrong. Counting ids from 10 to 2000 would likewise give 1,991 pings
  // instead of 3.
  make_source(source, std::string(kSchema) +
                          "INSERT INTO latency_samples (id, server_key, timestamp, ping_ms) VALUES"
                          " (10, 'a.example:27015', " +
                          at(kNow - 600) +
                          ", 20),"
                          " (500, 'a.example:27015', " +
                          at(kNow - 40 * 86400) +
                          ", 30),"
                          " (2000, 'a.example:27015', " +
                          at(kNow - 86400) +
                          ", 25);\n"
                          "INSERT INTO map_changes (id, server_key, timestamp, map_name) VALUES"
                          " (7, 'a.example:27015', " +
                          at(kNow - 3000) +
                          ", 'de_dust2'),"
                          " (900, 'a.example:27015', " +
                          at(kNow - 2000) + ", 'cp_well');\n");
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settled(d));
  ASSERT_TRUE(std::holds_alternative<qh::Scanned>(d->phase()));
  // 26 Nov is 40 days before kNow. The size shows as 1 MB because that is the least the text
  // states, however small the file.
  EXPECT_EQ(status_of(d->summary()).toStdString(),
            "Found about 3 ping samples, 0 player counts and 2 map changes for about 1 server, "
            "26 Nov 2025 \u2013 5 Jan 2026 (1 MB).");
}

// The summary counts every row, but its dates span only the times the import takes: from
// 400 days back to one day ahead of the recorder's clock, integers only. A file without such
// times shows no dates.
TEST_F(QtHistoryTest, TheSummaryDatesOnlyTheRowsTheImportTakes) {
  const auto at = [](std::int64_t t) { return std::to_string(t); };
  // 400 days of 86,400 s. Both limits are inclusive: from and to themselves are taken, from - 1
  // and to + 1 are not.
  const std::int64_t from = kNow - 34560000;
  const std::int64_t to = kNow + 86400;
  struct Case {
    const char* name;
    std::string rows;
    std::string summary;
  };
  // The first case puts rows on both limits and one second beyond each, plus 0 and a time in
  // milliseconds, which read as seconds lies far in the future. The second has just such refused
  // times and one real number, so its rows are counted but no dates appear.
  const Case cases[] = {
      {"mixed.db",
       "INSERT INTO latency_samples (server_key, timestamp, ping_ms) VALUES"
       " ('a.example:27015', 0, 20), ('a.example:27015', " +
           at(kNow * 1000) + ", 20), ('a.example:27015', " + at(from - 1) +
           ", 20), ('a.example:27015', " + at(from) + ", 20), ('a.example:27015', " +
           at(kNow - 600) +
           ", 20);\n"
           "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
           " ('a.example:27015', " +
           at(to) + ", 'de_dust2'), ('a.example:27015', " + at(to + 1) + ", 'cp_well');\n",
       "Found about 5 ping samples, 0 player counts and 2 map changes for about 1 server, "
       "1 Dec 2024 \u2013 6 Jan 2026 (1 MB)."},
      {"refused.db",
       "INSERT INTO latency_samples (server_key, timestamp, ping_ms) VALUES"
       " ('a.example:27015', 0, 20), ('a.example:27015', " +
           at(kNow * 1000) + ", 20), ('a.example:27015', " + at(from - 1) +
           ", 20);\n"
           "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
           " ('a.example:27015', " +
           at(to + 1) + ", 'de_dust2'), ('a.example:27015', " + at(kNow) + ".5, 'cp_well');\n",
       "Found about 3 ping samples, 0 player counts and 2 map changes for about 1 server "
       "(1 MB)."},
  };
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  for (const auto& c : cases) {
    const auto path = dir_ / c.name;
    make_source(path, std::string(kSchema) + c.rows);
    read_path(d, path.string());
    // This relies on Return having set Reading before read_path came back; otherwise the second
    // pass would see the first file's result.
    ASSERT_TRUE(settled(d)) << c.name;
    ASSERT_TRUE(std::holds_alternative<qh::Scanned>(d->phase())) << c.name;
    EXPECT_EQ(status_of(d->summary()).toStdString(), c.summary) << c.name;
  }
}

TEST_F(QtHistoryTest, ImportsTheFileThenFindsNothingNew) {
  // The stop test below shows a page of 20,000 rows, so this import has to carry its counts over
  // several pages.
  make_source(source, history_script(45000));
  const std::string before = bytes_of(source);
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  // Opening pumps events, and a fast machine (or a slow one that waits long for the window)
  // can finish reading before this line: the reading texts are checked only while it reads.
  if (std::holds_alternative<qh::Reading>(d->phase())) {
    EXPECT_EQ(status_of(d->summary()), "Reading\u2026");
    EXPECT_EQ(colour_of(d->summary()), palette::kSecondary);
  }
  ASSERT_TRUE(settled(d));
  ASSERT_TRUE(std::holds_alternative<qh::Scanned>(d->phase()));
  // Adding half a megabyte before the division rounds to the nearest one: 1,400,000 bytes give 1
  // and 1,500,000 give 2.
  const auto mb = (std::filesystem::file_size(source) + 500000) / 1000000;
  // The scan counts the timed-out ping too, hence 45,001. The first row lies 13 days and 3 s from
  // the clock's side of the span, less those 3 s, which is 23 Dec.
  EXPECT_EQ(status_of(d->summary()).toStdString(),
            "Found about 45,001 ping samples, 2 player counts and 3 map changes for about 2 "
            "servers, 23 Dec 2025 \u2013 5 Jan 2026 (" +
                std::to_string(std::max<std::uint64_t>(mb, 1)) + " MB).");
  EXPECT_EQ(colour_of(d->summary()), palette::kText);
  EXPECT_TRUE(d->explain()->isVisible());
  EXPECT_EQ(status_of(d->explain()).toStdString(), qh::kExplain);
  EXPECT_EQ(d->submit_button()->caption(), "Import history");
  grab("qt-history-scanned");

  // Tab to "Import history" and press it: the focus moves to Stop.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->close_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->submit_button());
  QTest::keyClick(focused(), Qt::Key_Return);
  // The key press sets Importing before it returns, so this needs no wait.
  ASSERT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  // One button serves as Cancel, Stop and Close; its name and caption follow the phase.
  EXPECT_EQ(d->close_button()->objectName(), "history-import-stop");
  EXPECT_EQ(d->close_button()->caption(), "Stop");
  EXPECT_EQ(focused(), d->close_button());
  EXPECT_TRUE(d->read_button()->disabled());
  EXPECT_TRUE(d->progress_block()->isVisible());
  EXPECT_EQ(status_of(d->progress_label()), "Starting\u2026");
  // Enter in the path field does not read while importing.
  d->path_input()->focus_handle().focus();
  QTest::keyClick(focused(), Qt::Key_Return);
  EXPECT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  // The focus goes back because this same button turns into Close, and the check after the import
  // expects it to be focused still.
  d->close_button()->setFocus();

  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  const auto& s = stats(d);
  EXPECT_FALSE(s.stopped);
  // That is 45,000 pings and one player count; the timed-out ping is left out. Of three map
  // changes the repeated one is dropped, while read counts all 45,006 rows.
  EXPECT_EQ(s.samples, 45001u);
  EXPECT_EQ(s.map_changes, 2u);
  EXPECT_EQ(s.read, 45006u);
  EXPECT_EQ(status_of(d->summary()).toStdString(),
            fmt::format("Imported 45,001 samples and 2 map changes for 2 servers in {:.1f} s.",
                        s.seconds));
  EXPECT_EQ(colour_of(d->summary()), palette::kGood);
  EXPECT_EQ(status_of(d->detail()),
            "1 timed-out ping (2000 ms in the old app) not counted as latency; 1 repeated map "
            "dropped; 1 row skipped (invalid or older than 400 days).");
  EXPECT_EQ(d->close_button()->objectName(), "history-import-close");
  EXPECT_EQ(d->close_button()->caption(), "Close");
  EXPECT_EQ(focused(), d->close_button());
  EXPECT_FALSE(d->submit_button()->isVisible());
  EXPECT_FALSE(d->progress_block()->isVisible());
  grab("qt-history-done");

  // Read and import again: everything is already in.
  read_path(d, source.string());
  ASSERT_TRUE(settled(d));
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  // What went in is already there; the timed-out ping and the skipped row count again.
  EXPECT_EQ(stats(d).already, 45004u);
  // The 45,004 are 45,000 pings, one player count and three map changes: the repeated map now
  // counts as already imported instead of dropped.
  EXPECT_EQ(stats(d).samples + stats(d).map_changes, 0u);
  EXPECT_EQ(status_of(d->summary()), "Nothing new: everything in this file was imported before.");
  EXPECT_EQ(colour_of(d->summary()), palette::kGood);
  EXPECT_EQ(status_of(d->detail()),
            "1 timed-out ping (2000 ms in the old app) not counted as latency; 45,004 rows "
            "already imported earlier; 1 row skipped (invalid or older than 400 days).");
  grab("qt-history-nothing-new");
  // The predecessor's file is never changed.
  EXPECT_EQ(bytes_of(source), before);
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
}

// The summary line is a status, as the kit's status lines are: its text is its name, and
// each new text is told, up to the import's result.
TEST_F(QtHistoryTest, TheSummaryIsAStatusThatTellsTheImportsResult) {
  make_source(source, history_script(10));
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settled(d));
  // Listening starts after the scan, so the scan's own summary text is not counted.
  A11yEvents told;
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  auto* a11y = QAccessible::queryAccessibleInterface(d->summary());
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::StatusBar);
  // Eleven samples are the ten generated pings and one player count.
  EXPECT_EQ(a11y->text(QAccessible::Name).toStdString(),
            fmt::format("Imported 11 samples and 2 map changes for 2 servers in {:.1f} s.",
                        stats(d).seconds));
  // At least one, because the summary may change its text more than once on the way to the result.
  EXPECT_GE(told.count(d->summary(), QAccessible::NameChanged), 1);
}

TEST_F(QtHistoryTest, StopThenContinueLosesNothing) {
  // Far more rows than one page, so most of the file is still to come when Stop is read.
  make_source(source, history_script(300000));
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_TRUE(settled(d));
  // The import waits after its first page until Stop has been sent.
  hold->arm();
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  ASSERT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  EXPECT_EQ(status_of(d->progress_label()), "Starting\u2026");
  // The first page's report moves the bar.
  ASSERT_TRUE(wait_for([d] {
    // The wait also ends if the import is over, so a failure shows in the next assertion at once
    // instead of after the full timeout.
    const auto* importing = std::get_if<qh::Importing>(&d->phase());
    return !importing || importing->progress;
  }));
  ASSERT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  // Copied, because Stop and the end of the import change the phase it lives in.
  const auto seen = *std::get<qh::Importing>(d->phase()).progress;
  // The total is 300,001 pings, 2 player counts and 3 map changes. With 20,000 rows done the share
  // is 6.67, written as 7%.
  EXPECT_EQ(status_of(d->progress_label()).toStdString(),
            fmt::format("Reading ping samples\u2026 {} of about 300,006 rows ({}%)",
                        dialogs::thousands(seen.done),
                        std::lround(100.0f * static_cast<float>(seen.done) / 300006.0f)));
  EXPECT_GT(d->progress_bar()->fraction(), 0.0f);
  grab("qt-history-importing");
  // Enter on the focused Stop button.
  EXPECT_EQ(focused(), d->close_button());
  // Stop is a request: the import is still held in pass, so the phase stays Importing with
  // stopping set.
  QTest::keyClick(focused(), Qt::Key_Return);
  ASSERT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  EXPECT_TRUE(std::get<qh::Importing>(d->phase()).stopping);
  EXPECT_EQ(status_of(d->progress_label()), "Stopping after the current chunk\u2026");
  EXPECT_TRUE(d->close_button()->disabled());
  // The bar keeps its fraction while stopping.
  EXPECT_GT(d->progress_bar()->fraction(), 0.0f);
  grab("qt-history-stopping");
  // Released only after Stop was sent, so the import finds the request before its second page.
  hold->release();

  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  // A copy, since continuing replaces the Done phase and the sums below need both results.
  const auto first = stats(d);
  ASSERT_TRUE(first.stopped);
  // It stopped after the page it was held on.
  EXPECT_EQ(first.read, 20000u);
  EXPECT_TRUE(status_of(d->summary()).startsWith("Stopped after "));
  EXPECT_TRUE(
      status_of(d->summary()).endsWith(" imported. Import again to continue where it stopped."));
  EXPECT_EQ(colour_of(d->summary()), palette::kWarning);
  ASSERT_TRUE(d->submit_button()->isVisible());
  EXPECT_EQ(d->submit_button()->caption(), "Continue import");
  EXPECT_EQ(focused(), d->close_button());
  grab("qt-history-stopped");

  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->submit_button());
  // The hold was released for good, so this second import runs through without a stop.
  QTest::keyClick(focused(), Qt::Key_Return);
  ASSERT_TRUE(std::holds_alternative<qh::Importing>(d->phase()));
  // The scan of the read goes on showing.
  EXPECT_TRUE(status_of(d->summary()).startsWith("Found about 300,001 ping samples"));
  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  const auto rest = stats(d);
  EXPECT_FALSE(rest.stopped);
  // The second import counts the whole file again and finds the first 20,000 rows already in. The
  // new samples of both runs add up to 300,000 pings and one player count, so nothing is lost or
  // doubled.
  EXPECT_EQ(rest.already, first.read);
  EXPECT_EQ(first.samples + rest.samples, 300001u);
  EXPECT_EQ(rest.read, 300006u);
}

TEST_F(QtHistoryTest, EscapeDuringAnImportStopsIt) {
  // A large file, so that the import is meant to be still running when Escape arrives.
  make_source(source, history_script(300000));
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_TRUE(settled(d));
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  // Taken before Escape, because the dialog is closed afterwards and the flag is what shows that
  // the import was told to stop.
  auto flag = d->cancel_flag();
  ASSERT_NE(flag, nullptr);
  EXPECT_FALSE(flag->load());
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  EXPECT_TRUE(flag->load());
}

TEST_F(QtHistoryTest, FilesThatCannotBeReadAreShownAndMarked) {
  EnvVar history("QLM_QT_HISTORY", "");
  const auto none = dir_ / "none.db";
  make_source(none, "CREATE TABLE other (a);\n");
  const auto layout = dir_ / "layout.db";
  // The table's name is known but its timestamp column is missing, which gives a different message
  // from a file with no known table.
  make_source(layout, "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT);\n");
  const auto damaged = dir_ / "damaged.db";
  // A full block of text without SQLite's header, so SQLite itself refuses it.
  std::ofstream(damaged) << std::string(4096, 'x');
  const auto locked = dir_ / "locked.db";
  make_source(locked, history_script(10));
  auto holder = qlm_core::history::sqlite::Database::open(locked.string());
  ASSERT_TRUE(holder.ok());
  // The exclusive transaction stays open through the loop and keeps the dialog's connection from
  // reading the file.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE").ok());
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  // A folder in place of a file is reported as not found, just like a missing path.
  const Case cases[] = {
      {dir_ / "missing.db", (dir_ / "missing.db").string() + ": file not found"},
      {dir_, dir_.string() + ": file not found"},
      {none, "not a Qelmar history database (no known tables)"},
      {layout, "map_changes has an unexpected layout: no such column: timestamp"},
      {damaged, "file is not a database"},
      {locked, "database is locked"},
  };
  open();
  auto* d = open_history(backend());
  ASSERT_NE(d, nullptr);
  for (const auto& c : cases) {
    read_path(d, c.path.string());
    if (c.path == locked) {
      // The read waits for the lock off the UI thread; the dialog keeps drawing meanwhile.
      EXPECT_EQ(status_of(d->summary()), "Reading\u2026");
      EXPECT_EQ(colour_of(d->summary()), palette::kSecondary);
      grab("qt-history-reading");
    }
    ASSERT_TRUE(settled(d)) << c.path;
    EXPECT_EQ(status_of(d->summary()).toStdString(), "Could not read the file: " + c.text);
    EXPECT_EQ(colour_of(d->summary()), palette::kError);
    EXPECT_TRUE(d->path_input()->invalid());
    EXPECT_FALSE(d->submit_button()->isVisible());
    if (c.path == locked) grab("qt-history-locked");
  }
  (void)holder->exec("ROLLBACK");
  // The same path is read again once the lock is gone: a failure is not remembered, and the field
  // loses its invalid mark.
  read_path(d, locked.string());
  ASSERT_TRUE(settled(d));
  EXPECT_TRUE(std::holds_alternative<qh::Scanned>(d->phase()));
  EXPECT_FALSE(d->path_input()->invalid());
}

TEST_F(QtHistoryTest, AnImportThatFailsSaysWhy) {
  make_source(source, history_script(10));
  // history.sqlite cannot be opened: the store never opens.
  std::filesystem::create_directories(dir_ / "history.sqlite");
  // Built here instead of in backend, which would wait five seconds for a store that does not
  // open.
  services::history::Options options;
  options.log = [](const std::string&) {};
  recorder = services::history::Recorder::start(hub_->runtime(), dir_ / "history.sqlite", options);
  QThread::msleep(50);
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history({&hub_->runtime(), recorder, {}});
  // The scan reads just the source file, so it succeeds without a store; the failure comes with
  // the import.
  ASSERT_TRUE(settled(d));
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_for([d] { return std::holds_alternative<qh::Failed>(d->phase()); }));
  EXPECT_EQ(status_of(d->summary()), "Import failed: history.sqlite is not open (yet)");
  EXPECT_EQ(colour_of(d->summary()), palette::kError);
  // A failed import drops its flag and gives back Read and Cancel, so the user can try again.
  EXPECT_EQ(d->cancel_flag(), nullptr);
  EXPECT_FALSE(d->read_button()->disabled());
  EXPECT_EQ(d->close_button()->caption(), "Cancel");
  grab("qt-history-import-failed");
}

TEST_F(QtHistoryTest, AnEmptyFileContinuesAndImportsTheFieldsPath) {
  // Tables without rows still make a valid file: it is scanned rather than refused, and its
  // summary has no dates.
  make_source(source, kSchema);
  const auto other = dir_ / "other.db";
  make_source(other, history_script(10));
  EnvVar history("QLM_QT_HISTORY", source.c_str());
  open();
  auto* d = open_history(backend());
  ASSERT_TRUE(settled(d));
  EXPECT_EQ(status_of(d->summary()),
            "Found about 0 ping samples, 0 player counts and 0 map changes for about 0 servers "
            "(1 MB).");
  // The field now names another file: that one is imported.
  d->path_input()->focus_handle().focus();
  d->path_input()->clear();
  // No Return follows, so the new path is not scanned before the import button is pressed.
  type(QString::fromStdString(other.string()));
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  // The earlier scan described the other file, so its counts must not stay on show during this
  // import.
  EXPECT_EQ(status_of(d->summary()), "Continuing the import\u2026");
  ASSERT_TRUE(finished(d));
  ASSERT_TRUE(std::holds_alternative<qh::Done>(d->phase()));
  // The first file is empty, so eleven samples can come only from other.db.
  EXPECT_EQ(stats(d).samples, 11u);
}

}  // namespace

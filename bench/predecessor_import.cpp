// Imports a predecessor history of 1,000,000 rows (600,000 latency, 300,000 player and
// 100,000 map rows over 200 servers and 30 days) and prints, beside their targets:
//   - the import into a fresh store: < 10 s, resident memory after the first and after the
//     last page (flat across pages);
//   - the same import run by the history import dialog on the recorder, while a 1 ms timer
//     on the UI thread measures the most CPU time the UI thread spent between two ticks, as
//     the import starts and per progress report (< 4 ms: it only applies the import's events
//     and never touches either database; the idle figure is what the machine adds), the
//     longest wall-clock gap between ticks beside the same figure for an idle second, and how
//     often progress redrew the dialog (at most 10 a second).
#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/history/history.h"
#include "core/history/qt.h"
#include "core/history/sqlite.h"
#include "core/runtime/runtime.h"
#include "dialogs/qt_history/qt_history_dialog.h"
#include "fakes/temp_folder.h"
#include "services/history/recorder.h"

namespace {

namespace hist = qlm_core::history;
constexpr std::int64_t kNow = 1767614400;

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void make_source(const std::string& path) {
  auto db = hist::sqlite::Database::open(path);
  (void)db->exec(
      "CREATE TABLE latency_samples (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, ping_ms);"
      "CREATE TABLE player_counts (id INTEGER PRIMARY KEY, server_key TEXT, timestamp,"
      " player_count, max_players);"
      "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, map_name);");
  const std::string start = std::to_string(kNow - 30 * 86400);
  (void)db->exec(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600000)"
      " INSERT INTO latency_samples (server_key, timestamp, ping_ms) SELECT"
      " '198.18.0.' || (i % 200) || ':27015', " +
      start +
      " + i * 4, 20 + i % 150 FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)"
      " INSERT INTO player_counts (server_key, timestamp, player_count, max_players) SELECT"
      " '198.18.0.' || (i % 200) || ':27015', " +
      start +
      " + i * 8, i % 32, 32 FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
      " INSERT INTO map_changes (server_key, timestamp, map_name) SELECT"
      " '198.18.0.' || (i % 200) || ':27015', " +
      start +
      " + i * 25, 'map_' || (i % 7) FROM n;"
      "COMMIT;");
}

}  // namespace

// The dialog's run: read, import, and the UI thread's longest busy stretch meanwhile.
// CPU time of the calling thread: what it worked, without the time it was not running.
qint64 thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int dialog_run(const std::string& source, const fakes::TempFolder& dir) {
  namespace qh = dialogs::qt_history;
  std::filesystem::create_directories(dir / "dialog");
  qlm_core::runtime::Runtime runtime;
  services::history::Options options;
  options.wall_seconds = [] { return kNow; };
  options.first_maintenance = std::chrono::hours(1);
  options.log = [](const std::string&) {};
  auto recorder =
      services::history::Recorder::start(runtime, dir / "dialog" / "history.sqlite", options);
  while (!recorder->store()->get()) QThread::msleep(1);
  setenv("QLM_QT_HISTORY", source.c_str(), 1);
  QWidget window;
  window.resize(1200, 800);
  window.show();
  auto* dialog = new qh::QtHistoryDialog(nullptr, &window, {&runtime, recorder, {}});
  while (!std::holds_alternative<qh::Scanned>(dialog->phase())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (std::holds_alternative<qh::Failed>(dialog->phase())) {
      fmt::print(stderr, "read failed: {}\n", std::get<qh::Failed>(dialog->phase()).message);
      return 1;
    }
  }

  // A 1 ms tick on the UI thread: the gap between two ticks is how long the thread was busy.
  QElapsedTimer clock;
  qint64 last_tick = 0;
  qint64 longest_gap = 0;
  qint64 last_cpu = thread_cpu_ns();
  qint64 longest_work = 0;
  qint64 start_work = 0;  // before the first progress report: the dialog's one layout change
  std::uint64_t redraws = 0;
  std::uint64_t last_done = 0;
  bool import_started = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest_gap = std::max(longest_gap, now - last_tick);
    last_tick = now;
    const qint64 cpu = thread_cpu_ns();
    const qint64 work = cpu - last_cpu;
    if (import_started && redraws == 0) {
      start_work = std::max(start_work, work);
    } else {
      longest_work = std::max(longest_work, work);
    }
    last_cpu = cpu;
    if (const auto* importing = std::get_if<qh::Importing>(&dialog->phase())) {
      if (importing->progress && importing->progress->done != last_done) {
        last_done = importing->progress->done;
        ++redraws;
      }
    }
  });
  // The same tick for a second without an import: what the machine alone adds.
  clock.start();
  tick.start(1);
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double idle_gap_ms = static_cast<double>(longest_gap) / 1e6;
  const double idle_work_ms = static_cast<double>(longest_work) / 1e6;
  longest_gap = 0;
  longest_work = 0;
  last_tick = clock.nsecsElapsed();
  last_cpu = thread_cpu_ns();
  const auto start = std::chrono::steady_clock::now();
  import_started = true;
  dialog->start_import();
  while (!std::holds_alternative<qh::Done>(dialog->phase()) &&
         !std::holds_alternative<qh::Failed>(dialog->phase())) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tick.stop();
  if (const auto* failed = std::get_if<qh::Failed>(&dialog->phase())) {
    fmt::print(stderr, "import failed: {}\n", failed->message);
    return 1;
  }
  const auto& stats = std::get<qh::Done>(dialog->phase()).stats;
  const double gap_ms = static_cast<double>(longest_gap) / 1e6;
  const double per_second = static_cast<double>(redraws) / seconds;
  fmt::print("dialog import: rows read {}, samples {}\n", stats.read, stats.samples);
  fmt::print("{:<44} {:>8.2f} s    target < 10 s   {}\n", "1,000,000 rows through the dialog",
             seconds, seconds < 10 ? "ok" : "OVER");
  const double work_ms = static_cast<double>(longest_work) / 1e6;
  const double start_ms = static_cast<double>(start_work) / 1e6;
  fmt::print("{:<44} {:>8.2f} ms   target < 4 ms   {}   (idle {:.2f} ms)\n",
             "longest UI-thread work per progress report", work_ms, work_ms < 4 ? "ok" : "OVER",
             idle_work_ms);
  fmt::print("{:<44} {:>8.2f} ms   target < 4 ms   {}   (the dialog grows by its progress bar)\n",
             "UI-thread work as the import starts", start_ms, start_ms < 4 ? "ok" : "OVER");
  fmt::print(
      "{:<44} {:>8.2f} ms   (wall clock, with the machine's own scheduling; idle {:.2f} ms)\n",
      "longest gap between two 1 ms ticks", gap_ms, idle_gap_ms);
  fmt::print("{:<44} {:>8.1f} /s   target <= 10/s  {}\n", "progress redraws", per_second,
             per_second <= 10.5 ? "ok" : "OVER");
  delete dialog;
  return 0;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fakes::TempFolder dir;
  const std::string source = (dir / "qlm_analytics.db").string();
  make_source(source);
  auto store = hist::History::open((dir / "history.sqlite").string(), kNow);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  long first_page_kb = 0;
  long last_page_kb = 0;
  std::uint64_t pages = 0;
  const auto start = std::chrono::steady_clock::now();
  auto stats = hist::qt::import(*store, source, kNow, cancel, [&](const hist::qt::ImportProgress&) {
    last_page_kb = resident_kb();
    if (pages++ == 0) first_page_kb = last_page_kb;
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!stats) {
    fmt::print(stderr, "import failed: {}\n", stats.error().text());
    return 1;
  }
  fmt::print("rows read {}, samples {}, map changes {}, repeated maps {}, pages {}\n", stats->read,
             stats->samples, stats->map_changes, stats->repeated_maps, pages);
  fmt::print("{:<44} {:>8.2f} s    target < 10 s   {}\n", "1,000,000 source rows imported", seconds,
             seconds < 10 ? "ok" : "OVER");
  fmt::print("{:<44} {:>8} kB after the first page, {} kB after the last   {}\n", "resident memory",
             first_page_kb, last_page_kb,
             last_page_kb < first_page_kb + 32 * 1024 ? "flat" : "GROWING");
  return dialog_run(source, dir);
}

// Figures of the history recorder and dialog, printed beside their targets:
//   - a year query for one server through the recorder's read (a year of hourly buckets,
//     two weeks of 5-minute buckets, two days of samples): target < 10 ms;
//   - the dialog's first chart after its read returns (chart model, summary and the painted
//     chart, for the year and the month): target < 50 ms;
//   - a recorder batch of 10,000 favourites: the UI thread's share (queueing the samples and
//     map changes) must stay within one slice of UI work (4.17 ms), wall clock and the
//     thread's CPU time shown apart; the store's write time is shown too.
#include <fmt/format.h>
#include <time.h>

#include <QApplication>
#include <QThread>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <string>

#include "core/history/history.h"
#include "core/history/sqlite.h"
#include "core/runtime/runtime.h"
#include "dialogs/history/history_view.h"
#include "fakes/temp_folder.h"
#include "kit/chart/time_chart.h"
#include "services/history/recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace hist = qlm_core::history;
constexpr std::int64_t kNow = 1767614400;
constexpr const char* kAddress = "198.51.100.7:27015";

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void line(const char* what, double figure, double target) {
  fmt::print("{:<52} {:>9.2f} ms   target < {:>5.2f} ms   {}\n", what, figure, target,
             figure < target ? "ok" : "OVER");
}

// A year of hourly buckets, 14 days of 5-minute buckets and 2 days of samples (every 10 s).
void fill(const std::filesystem::path& path) {
  auto store = hist::History::open(path.string(), kNow - 2 * 86400);
  auto& db = store->database();
  const std::int64_t r1 = kNow - 2 * 86400 - (kNow - 2 * 86400) % 3600;
  (void)db.exec("BEGIN; INSERT INTO servers (id, address) VALUES (1, '" + std::string(kAddress) +
                "');");
  (void)db.exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8760) "
      "INSERT INTO buckets_1h SELECT 1, {} - 3600 * i, 12, 12 * (40 + i % 60), 30, 140, 12, "
      "12 * (i % 24), 24, 32 FROM n",
      r1));
  (void)db.exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4031) "
      "INSERT INTO buckets_5m SELECT 1, {} - 300 * i, 1, 45, 45, 45, 1, 12, 12, 32 FROM n",
      r1 - 300));
  (void)db.exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 17279) "
      "INSERT INTO samples SELECT 1, {} + 10 * i, 30 + i % 90, i % 32, 0, 32 FROM n; COMMIT;",
      kNow - 2 * 86400));
}

template <typename T>
T run(qlm_core::runtime::Runtime& rt, asio::awaitable<T> op) {
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fakes::TempFolder dir;
  const auto path = dir / "history.sqlite";
  fill(path);
  qlm_core::runtime::Runtime runtime;
  services::history::Options options;
  options.wall_seconds = [] { return kNow; };
  options.first_maintenance = std::chrono::hours(1);
  options.flush_delay = std::chrono::milliseconds(50);
  auto recorder = services::history::Recorder::start(runtime, path, options);
  while (!recorder->store()->get()) QThread::msleep(1);

  // The read, best of ten (the first warms SQLite's cache).
  double best = 1e9;
  hist::Series year;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    auto r = run(runtime, recorder->query(kAddress, hist::Range::Year));
    best = std::min(best, ms_since(start));
    if (r) year = std::move(*r);
  }
  fmt::print("year series: {} points\n", year.points.size());
  line("year query for one server (recorder read)", best, 10);

  // The first chart: apply the read (models and summary) and paint the dialog's chart.
  for (auto range : {hist::Range::Year, hist::Range::Month}) {
    auto series = run(runtime, recorder->query(kAddress, range));
    QWidget host;
    host.resize(900, 760);
    dialogs::history::Source source{&runtime, recorder, kit::chart::utc_split, [] { return kNow; }};
    dialogs::history::HistoryView view(dialogs::history::View::Latency,
                                       {kAddress, "Bench", 32, false}, source, &host);
    while (view.state().loading()) QCoreApplication::processEvents();
    view.state().set_range(range);
    while (view.state().loading()) QCoreApplication::processEvents();
    const auto start = Clock::now();
    view.state().apply_series(std::move(series), range);
    const QImage image = view.chart()->grab().toImage();
    line(range == hist::Range::Year ? "first chart after the read (year, latency)"
                                    : "first chart after the read (month, latency)",
         ms_since(start), 50);
  }

  // 10,000 favourites answer in one batch: what the UI thread spends queueing them.
  std::vector<std::string> addresses;
  for (int i = 0; i < 10000; ++i) {
    addresses.push_back(fmt::format("198.18.{}.{}:27015", i / 250, i % 250 + 1));
  }
  const double cpu_start = thread_cpu_ms();
  const auto start = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    const std::string& address = addresses[static_cast<std::size_t>(i)];
    recorder->sample(address, static_cast<std::uint32_t>(i % 32), 0, 32, 20.0 + i % 80, kNow);
    recorder->map(address, i % 2 ? "de_dust2" : "cp_badlands", kNow);
  }
  const double wall = ms_since(start);
  const double cpu = thread_cpu_ms() - cpu_start;
  line("recorder batch of 10,000 favourites (UI thread)", wall, 4.17);
  line("  of it the UI thread's CPU", cpu, 4.17);
  const auto write_start = Clock::now();
  auto store = recorder->store()->get();
  for (;;) {
    {
      // The connection is single-threaded: the statement must be gone before the unlock.
      auto guard = store->lock();
      auto stmt = store->database().prepare("SELECT count(*) FROM maps");
      if (!stmt) break;
      auto row = stmt->step();
      if (row && *row && stmt->int64(0) >= 10000) break;
    }
    QThread::msleep(5);
  }
  fmt::print("{:<52} {:>9.2f} ms   (off the UI thread, after the 50 ms batch delay)\n",
             "  store write of that batch", ms_since(write_start));
  return 0;
}

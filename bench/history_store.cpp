// Figures for the history store: one batch of 5000 samples, a year query over a full year
// of hourly buckets, and a maintenance pass over a day of samples for 500 servers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/history/history.h"

namespace {

using namespace qlm_core::history;

constexpr std::int64_t kNow = 1700000000;

// Owns a scratch directory with a random suffix and the store opened inside it, so stores from
// separate rounds don't share a file.
struct TempStore {
  std::filesystem::path dir;
  std::unique_ptr<History> store;
  explicit TempStore(std::int64_t created) {
    dir = std::filesystem::temp_directory_path() /
          ("tarvik-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    auto h = History::open((dir / "history.sqlite").string(), created);
    store = std::make_unique<History>(std::move(*h));
  }
  ~TempStore() {
    // The store is released by hand because members are destroyed only after this body ends;
    // without it the directory would be removed while the store still exists.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void RecordBatch(benchmark::State& state) {
  TempStore db(kNow - 86400);
  std::int64_t t = kNow - 3600;
  // The batch is built once: only the store's work is timed, a second later each round.
  std::vector<Sample> batch;
  batch.reserve(5000);
  for (int i = 0; i < 5000; ++i) {
    batch.push_back({"server" + std::to_string(i) + ":27015", t, 42.0 + i % 50,
                     static_cast<std::uint32_t>(i % 32), 0, 32});
  }
  for (auto _ : state) {
    for (Sample& s : batch) s.t = t;
    ++t;
    auto r = db.store->record(batch, kNow);
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
}
BENCHMARK(RecordBatch)->Unit(benchmark::kMillisecond);

void YearQuery(benchmark::State& state) {
  TempStore db(kNow);
  // SQL fills the table directly: i runs from 0 to 8759, giving 8760 rows, or 365 days of 24
  // hours. The newest starts at 1699999200, the full hour 800 seconds before kNow.
  auto& conn = db.store->database();
  (void)conn.exec("INSERT INTO servers (id, address) VALUES (1, 'a:27015')");
  (void)conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8759) "
      "INSERT INTO buckets_1h SELECT 1, 1699999200 - 3600 * i, 12, 600, 40, 60, 12, 100, 20, 32 "
      "FROM n");
  for (auto _ : state) {
    auto s = db.store->query("a:27015", Range::Year, kNow);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(YearQuery)->Unit(benchmark::kMillisecond);

// Each round fills a fresh store with the timer paused: 86400 / 300 = 288 steps for 500 servers,
// 144,000 samples in all. Only the maintain call is timed.
void MaintainDayOf500Servers(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TempStore db(kNow - 86400);
      std::vector<Sample> batch;
      for (std::int64_t t = kNow - 86400; t < kNow; t += 300) {
        for (int s = 0; s < 500; ++s) {
          // The offset spreads the servers over the step: server 299 lands at t + 299, server 300
          // back at t. No sample reaches the t + 300 passed as the clock below.
          batch.push_back({"s" + std::to_string(s) + ":27015", t + s % 300, 50.0, 10, 0, 32});
          if (batch.size() == kMaxBatch) {
            (void)db.store->record(batch, t + 300);
            batch.clear();
          }
        }
      }
      (void)db.store->record(batch, kNow);
      state.ResumeTiming();
      auto m = db.store->maintain(kNow);
      benchmark::DoNotOptimize(m);
      // Paused before the scope closes, so that closing the store and deleting its directory stay
      // out of the figure.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
// The count is fixed because the library would otherwise pick it from the timed part alone and
// repeat the slow, untimed fill many times.
BENCHMARK(MaintainDayOf500Servers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

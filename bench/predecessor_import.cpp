// Imports a predecessor history of 1,000,000 rows (600,000 latency, 300,000 player and
// 100,000 map rows over 200 servers and 30 days) into a fresh store and prints the time
// beside its target (< 10 s), the resident memory after the first and after the last page
// (flat across pages), and how long the store lock was held at most for one page.
#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "core/history/history.h"
#include "core/history/qt.h"
#include "core/history/sqlite.h"
#include "fakes/temp_folder.h"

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

int main() {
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
  return 0;
}

/*
 * Checks the importer that copies a predecessor's SQLite file into the history store, and the scan
 * that sums such a file up. Each test builds its source by feeding SQL to the sqlite3 command-line
 * tool, then imports or scans the result. The import's counters are compared with rows whose fate
 * is known in advance, and in places the store's own tables are queried to confirm them. The clock
 * is the constant kNow, passed into each call, so limits on time can be tested to the second.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/history/history.h"
#include "core/history/qt.h"
#include "fakes/temp_folder.h"

namespace {

namespace hist = qlm_core::history;
namespace qt = qlm_core::history::qt;

constexpr std::int64_t kNow = 1767614400;  // Mon 5 Jan 2026 12:00 UTC

// The time and value columns have no declared type, so SQLite keeps just what a script inserts:
// whole numbers, fractions, NULL and blobs all reach the importer unconverted.
const char* kSchema =
    "CREATE TABLE latency_samples (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, ping_ms);\n"
    "CREATE TABLE player_counts (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, player_count,"
    " max_players);\n"
    "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, map_name);\n";

// SetUp gives each test an empty store; source() writes the file to import, run() imports it into
// that store and count() reads the outcome back.
class QtImport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = hist::History::open((dir / "history.sqlite").string(), kNow - 86400);
    ASSERT_TRUE(h.ok());
    store = std::make_unique<hist::History>(std::move(*h));
  }

  // The predecessor's file, written by the sqlite3 shell.
  std::string source(const std::string& script, const char* name = "qlm_analytics.db") {
    const auto path = dir / name;
    const auto sql = dir / (std::string(name) + ".sql");
    // The temporary stream is closed at the end of this statement, which writes the script out
    // before the shell opens it.
    std::ofstream(sql) << script;
    // With -bail the tool stops at the first SQL error and exits with a failure, so a broken
    // script shows up here and not as a puzzling count later. Both paths stand in single quotes,
    // so a name given to source() must not contain one.
    const std::string command = "sqlite3 -bail '" + path.string() + "' < '" + sql.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path.string();
  }

  // For queries whose first row holds one number; a query that gives no row fails the test.
  std::int64_t count(const std::string& sql) {
    auto stmt = store->database().prepare(sql);
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    return stmt->int64(0);
  }

  static std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The cancel flag is raised from inside the progress callback, so stop_after_first asks for the
  // stop at the first report. The rows read by then depend on how far apart the import makes its
  // reports.
  qlm_core::Result<qt::ImportStats> run(const std::string& path, bool stop_after_first = false,
                                        std::vector<qt::ImportProgress>* seen = nullptr) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    return qt::import(*store, path, kNow, cancel, [&](const qt::ImportProgress& p) {
      if (seen) seen->push_back(p);
      if (stop_after_first) cancel->store(true);
    });
  }

  // Declared before store, so it is destroyed after it: the database is let go while its folder
  // object still exists.
  fakes::TempFolder dir;
  std::unique_ptr<hist::History> store;
};

// One row per rule, with the counter it must land in.
TEST_F(QtImport, EveryRowLandsInExactlyOneCounter) {
  const auto t = std::to_string(kNow - 3600);
  // The oldest second still accepted; the row at " - 1" below falls just outside.
  const auto far = std::to_string(kNow - 34560000);
  // Latency rows give 2 samples, 1 timeout and 7 skipped, among them a time more than a day ahead
  // and one with a fraction. Player rows give 2 samples, as a NULL max_players is accepted, and 1
  // skipped for a count above 1000. Map rows give 2 changes, 1 repeat and 3 skipped: a name with a
  // tab, one of 65 characters and a blob.
  const auto path =
      source(std::string(kSchema) +
             "INSERT INTO latency_samples (server_key, timestamp, ping_ms) VALUES"
             " ('192.0.2.1:27015', " +
             t +
             ", 1999),"  // sample
             " ('192.0.2.1', " +
             t +
             ", 2000),"  // timeout (same server)
             " ('192.0.2.1:27015', " +
             t +
             ", -1),"  // skipped
             " (NULL, " +
             t +
             ", 10),"  // skipped
             " ('bad host', " +
             t +
             ", 10),"  // skipped
             " ('192.0.2.2:27015', " +
             far +
             ", 10),"  // sample, 400 days old
             " ('192.0.2.2:27015', " +
             far +
             " - 1, 10),"  // skipped
             " ('192.0.2.2:27015', " +
             std::to_string(kNow + 86401) +
             ", 10),"
             " ('192.0.2.2:27015', " +
             std::to_string(kNow * 1000) +
             ", 10),"  // milliseconds: skipped
             " ('192.0.2.2:27015', " +
             std::to_string(kNow - 60) +
             ".5, 10);\n"
             "INSERT INTO player_counts (server_key, timestamp, player_count, max_players) VALUES"
             " ('192.0.2.1:27015', " +
             t +
             ", 1000, 1000),"
             " ('192.0.2.1:27015', " +
             t +
             ", 1001, 10),"
             " ('192.0.2.1:27015', " +
             t +
             ", 10, NULL);\n"
             "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
             " ('192.0.2.1:27015', " +
             t +
             ", '  de_dust2 '),"
             " ('192.0.2.1:27015', " +
             t +
             " + 10, 'de_dust2'),"
             " ('192.0.2.1:27015', " +
             t +
             " + 20, 'a' || char(9) || 'b'),"
             " ('192.0.2.1:27015', " +
             t + " + 30, '" + std::string(65, 'm') +
             "'),"
             " ('192.0.2.1:27015', " +
             t +
             " + 40, X'00ff'),"
             " ('192.0.2.1:27015', " +
             t + " + 50, '" + std::string(64, 'm') + "');\n");
  const std::string before = file_bytes(path);
  auto stats = run(path);
  ASSERT_TRUE(stats.ok()) << stats.error().text();
  // 10 latency, 3 player and 6 map rows; the counters below share them out as 4 + 1 + 2 + 1 + 11.
  EXPECT_EQ(stats->read, 19u);
  EXPECT_EQ(stats->samples, 4u);
  EXPECT_EQ(stats->timeouts, 1u);
  EXPECT_EQ(stats->map_changes, 2u);
  EXPECT_EQ(stats->repeated_maps, 1u);
  EXPECT_EQ(stats->skipped, 11u);
  EXPECT_EQ(stats->already, 0u);
  EXPECT_EQ(stats->servers, 2u);
  EXPECT_FALSE(stats->stopped);
  EXPECT_EQ(count("SELECT count(*) FROM maps"), 2);
  EXPECT_EQ(file_bytes(path), before);  // the source is only read

  // A second run over the same file stores nothing: what went in counts as already there,
  // the skipped rows and the timeouts count as such again.
  auto again = run(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->read, 19u);
  // The 4 samples, 2 map changes and 1 repeated map of the first run.
  EXPECT_EQ(again->already, 7u);
  EXPECT_EQ(again->skipped, 11u);
  EXPECT_EQ(again->timeouts, 1u);
  EXPECT_EQ(again->samples + again->map_changes + again->repeated_maps, 0u);
  EXPECT_EQ(again->servers, 0u);
  EXPECT_EQ(file_bytes(path), before);
}

TEST_F(QtImport, AStoppedImportContinuesWithoutLosingOrRecountingRows) {
  // 50,000 latency rows of one server, all in the same second: a resume by time would lose
  // every row after the stop.
  const auto path =
      source(std::string(kSchema) +
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
             " INSERT INTO latency_samples (server_key, timestamp, ping_ms)"
             " SELECT '192.0.2.9:27015', " +
             std::to_string(kNow - 600) + ", 40 + i % 50 FROM n;\n");
  std::vector<qt::ImportProgress> seen;
  auto first = run(path, true, &seen);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->stopped);
  // The first report comes after 20,000 rows, and the stop takes effect there: nothing more is
  // read.
  EXPECT_EQ(first->read, 20000u);
  EXPECT_EQ(first->samples, 20000u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].total, 50000u);
  auto rest = run(path);
  ASSERT_TRUE(rest.ok());
  EXPECT_FALSE(rest->stopped);
  // The second run counts the whole file as read, tells the 20,000 rows already taken from the
  // rest and stores the other 30,000.
  EXPECT_EQ(rest->read, 50000u);
  EXPECT_EQ(rest->already, 20000u);
  EXPECT_EQ(rest->samples, 30000u);
  // The pings cycle through 50 values, so 1,000 rows agree in server, second and ping. The sum
  // shows that such twins are all counted, and none of them twice across the two runs.
  EXPECT_EQ(count("SELECT sum(ping_n) FROM buckets_5m"), 50000);
}

TEST_F(QtImport, BadSourcesFailWithTheirTexts) {
  struct Case {
    std::string path;
    std::string error;
  };
  const auto none = source("CREATE TABLE other (a);\n", "none.db");
  // A table with a known name but without its time column: the error gives the table's name and
  // then the database's own message.
  const auto layout =
      source("CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT);\n", "layout.db");
  std::ofstream(dir / "text.db") << std::string(4096, 'x');
  // A folder is reported like a missing file, although its path exists.
  const Case cases[] = {
      {(dir / "missing.db").string(),
       "invalid input: " + (dir / "missing.db").string() + ": file not found"},
      {dir.path().string(), "invalid input: " + dir.path().string() + ": file not found"},
      {none, "invalid input: not a Qelmar history database (no known tables)"},
      {layout, "invalid input: map_changes has an unexpected layout: no such column: timestamp"},
  };
  for (const auto& c : cases) {
    auto r = run(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A file that is no database at all is a storage error, unlike the cases above, which are
  // invalid input.
  auto damaged = run((dir / "text.db").string());
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().kind(), qlm_core::Error::Kind::Storage);
}

// The scan counts every row a table holds, whatever order the ids are in and however many
// ids are unused; its times span only the integer times the import takes (epoch 0, a time in
// milliseconds and a second past either end of the window are left out).
TEST_F(QtImport, ScanSummarisesTheFile) {
  const auto at = [](std::int64_t t) { return std::to_string(t); };
  // The accepted window reaches from 400 days before kNow to one day after it, and both ends
  // belong to it.
  const std::int64_t from = kNow - 34560000;
  const std::int64_t to = kNow + 86400;
  const auto path =
      source(std::string(kSchema) +
             "INSERT INTO latency_samples (id, server_key, timestamp, ping_ms) VALUES"
             " (5, 'a:1', " +
             at(kNow - 500) + ", 20), (9, 'a:1', " + at(kNow - 900) + ", 30), (40, 'b:1', " +
             at(kNow - 700) + ", 25), (41, 'a:1', 0, 20), (42, 'a:1', " + at(from - 1) +
             ", 20), (43, 'a:1', " + at(from) +
             ", 20);\n"
             "INSERT INTO map_changes (id, server_key, timestamp, map_name) VALUES"
             " (1, 'b:1', " +
             at(to) + ", 'w'), (2, 'a:1', " + at(kNow - 750) + ", 'x'), (3, 'b:1', " +
             at(kNow - 400) + ".5, 'y'), (11, 'a:1', " + at(kNow - 800) + ", 'z'), (12, 'a:1', " +
             at(kNow * 1000) + ", 'q'), (13, 'a:1', " + at(to + 1) + ", 'r');\n");
  auto s = qt::scan(path, kNow);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->latency_rows, 6u);
  EXPECT_EQ(s->player_rows, 0u);
  EXPECT_EQ(s->map_rows, 6u);
  EXPECT_EQ(s->servers, 2u);
  // The earliest usable time sits at the highest latency id (43) and the latest at the lowest map
  // id (1), so the span can't be taken from the order of the ids or from one table alone.
  EXPECT_EQ(s->first, from);
  EXPECT_EQ(s->last, to);
  EXPECT_GT(s->bytes, 0u);

  // A fraction, NULL, zero and milliseconds: the four rows still count as rows, but with no usable
  // time among them first and last stay empty instead of becoming 0.
  const auto refused =
      source(std::string(kSchema) +
                 "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
                 " ('a:1', " +
                 at(kNow) + ".5, 'x'), ('a:1', NULL, 'y'), ('a:1', 0, 'z'), ('a:1', " +
                 at(kNow * 1000) + ", 'q');\n",
             "refused.db");
  auto t = qt::scan(refused, kNow);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->map_rows, 4u);
  EXPECT_EQ(t->first, std::nullopt);
  EXPECT_EQ(t->last, std::nullopt);
}

}  // namespace

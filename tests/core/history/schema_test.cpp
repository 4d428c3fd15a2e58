/*
 * Checks how the history database is created, reopened and refused, and how its connection is set
 * up. Opening a new file writes the schema version and two watermarks, the opening time rounded
 * down to 5 minutes and to an hour; later openings leave them alone. Several tests prepare or lock
 * the file through a plain SQLite handle and close the store first where it would be in the way.
 */
#include <sqlite3.h>

#include <fstream>

#include "history_fixture.h"

namespace {

using namespace qlm_core::history;
using history_test::HistoryTest;

using Schema = HistoryTest;

TEST_F(Schema, NewFileGetsVersionWatermarksTablesAndPragmas) {
  open(1700000000);
  EXPECT_EQ(scalar("PRAGMA user_version"), 1);
  // 1700000000 lies 200 seconds into its 5 minutes and 800 seconds into its hour.
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), 1699999800);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_1h'"), 1699999200);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 7);
  EXPECT_EQ(scalar("PRAGMA auto_vacuum"), 2);  // incremental
  auto mode = store_->database().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok() && *mode->step());
  EXPECT_EQ(mode->text(0), "wal");
}

// SQLite keeps these settings per connection and not in the file, so they have to be set at each
// opening. A negative cache_size is a size in KiB; a positive one would count pages.
TEST_F(Schema, ConnectionKeepsLeavesCachedAndCheckpointsLess) {
  open(1700000000);
  EXPECT_EQ(scalar("PRAGMA cache_size"), -schema::kCacheKiB);
  EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), schema::kCheckpointPages);
  EXPECT_EQ(scalar("PRAGMA journal_size_limit"), schema::kLogKeepBytes);
  EXPECT_EQ(scalar("PRAGMA synchronous"), 1);  // NORMAL
}

// The later opening time must not move the watermarks: the time between would pass for rolled up
// although nobody rolled it up.
TEST_F(Schema, ReopeningKeepsTheWatermarks) {
  open(1700000000);
  store_.reset();
  open(1800000000);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), 1699999800);
}

// Plain integer division rounds towards zero and would give 0 for both, a watermark later than the
// opening time.
TEST_F(Schema, WatermarksFloorBelowZero) {
  open(-1);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), -300);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_1h'"), -3600);
}

TEST_F(Schema, NewerSchemaIsRefusedAndLeftUntouched) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // Size and the lack of a -wal file show that the version is checked before anything is written
  // or the journal mode is changed.
  auto before = std::filesystem::file_size(path_);
  auto h = History::open(path_, 1700000000);
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().text(),
            "storage error: history database is from a newer version of the app (schema 2, "
            "this build knows 1)");
  EXPECT_EQ(std::filesystem::file_size(path_), before);
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
}

TEST_F(Schema, GarbageAndHalfCreatedFilesGiveStorageErrors) {
  {
    std::ofstream f(path_, std::ios::binary);
    f << std::string(4096, 'x');
  }
  auto garbage = History::open(path_, 1700000000);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().kind(), qlm_core::Error::Kind::Storage);
  EXPECT_NE(garbage.error().text().find("not a database"), std::string::npos);

  std::filesystem::remove(path_);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // The version is still 0 here, so the file is taken for a new one and creating the tables runs
    // into the one that exists.
    sqlite3_exec(db, "CREATE TABLE meta (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto half = History::open(path_, 1700000000);
  ASSERT_FALSE(half.ok());
  EXPECT_NE(half.error().text().find("already exists"), std::string::npos);
}

// The counts and sums refuse NULL, while the smallest, largest and slots values may be empty. Each
// statement has one NULL in a refused column and a time not used before, so it can't fail over a
// repeated key instead.
TEST_F(Schema, BucketColumnsNullRules) {
  open();
  exec("INSERT INTO buckets_5m VALUES (1, 0, 0, 0, NULL, NULL, 0, 0, NULL, NULL)");
  exec("INSERT INTO buckets_1h VALUES (1, 0, 0, 0, NULL, NULL, 0, 0, NULL, NULL)");
  for (const char* sql : {"INSERT INTO buckets_5m VALUES (1, 300, NULL, 0, 1, 1, 0, 0, 1, 1)",
                          "INSERT INTO buckets_5m VALUES (1, 600, 0, NULL, 1, 1, 0, 0, 1, 1)",
                          "INSERT INTO buckets_1h VALUES (1, 3600, 0, 0, 1, 1, NULL, 0, 1, 1)",
                          "INSERT INTO buckets_1h VALUES (1, 7200, 0, 0, 1, 1, 0, NULL, 1, 1)"}) {
    EXPECT_FALSE(store_->database().exec(sql).ok()) << sql;
  }
}

TEST_F(Schema, LockedFileReportsBusyAfterTheTimeout) {
  open();
  store_.reset();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Opened without the store's own setup, so that the short timeout is in force before the first
  // write.
  auto db = sqlite::Database::open(path_);
  ASSERT_TRUE(db.ok());
  db->set_busy_timeout_ms(50);  // the store uses 5 s; the behaviour is the same
  History h(std::move(*db), path_);
  Sample s{"host:1", 1700000000, 10.0, 1, 0, 10};
  auto r = h.record(std::span(&s, 1), 1700000000);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("locked"), std::string::npos) << r.error().text();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

}  // namespace

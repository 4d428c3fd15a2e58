/*
 * Checks how samples and map changes enter the history store: addresses are normalised, values and
 * times checked, and a sample goes either to the raw table or, when its time is already rolled up,
 * straight into the buckets. The tests record through the store and then read its tables with SQL.
 * Two watermarks set at opening decide the path of a sample, so tests that depend on it open the
 * store at a chosen time. Map rows follow their own rule: neighbours in time never carry the same
 * name.
 */
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "history_fixture.h"

namespace {

using namespace qlm_core::history;
using history_test::HistoryTest;

// Outer blanks go, letters become lower case, leading zeros of the port are dropped and a missing
// port becomes 27015. A port takes at most five digits and must lie in 1 to 65535, so "00080"
// passes and "123456" does not. A host may end in a hyphen but not start with one.
TEST(NormalizeAddress, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // With ":27015" this makes 254 + 6 = 260 bytes, the longest address accepted.
  const std::string long_host(254, 'a');
  const Case cases[] = {
      {" GameBox ", "gamebox:27015"},
      {"192.0.2.1:00080", "192.0.2.1:80"},
      {"Host-:80", "host-:80"},
      {"\xc2\xa0host:1\xe3\x80\x80", "host:1"},  // NBSP and ideographic space
      {"192.0.2.1:", std::nullopt},
      {"192.0.2.1:0", std::nullopt},
      {"192.0.2.1:65536", std::nullopt},
      {"192.0.2.1:123456", std::nullopt},
      {"192.0.2.1:+80", std::nullopt},
      {"[::1]:27015", std::nullopt},
      {"my_host", std::nullopt},
      {".host", std::nullopt},
      {"host.", std::nullopt},
      {"-host", std::nullopt},
      {"a:b:80", std::nullopt},
      {"", std::nullopt},
      {long_host + ":27015", long_host + ":27015"},  // 260 bytes
      {long_host + "a:27015", std::nullopt},         // 261 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_address(c.in), c.out) << c.in;
}

using Record = HistoryTest;

TEST_F(Record, BatchLimitIsCheckedBeforeTouchingTheFile) {
  auto& h = open();
  // One more than the limit, and all alike, so that the same vector cut to 5000 passes the size
  // check and then collapses to a single stored sample.
  std::vector<Sample> samples(5001, Sample{"host:1", kNow, 10.0, 1, 0, 10});
  auto r = h.record(samples, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid input: at most 5000 samples per batch");
  samples.resize(5000);
  auto ok = h.record(samples, kNow);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (RecordCounts{1, 4999}));  // one second, one sample per server
}

// A sample that breaks a limit is left out without failing the batch: record still succeeds and
// reports 0 stored. Pings are rounded to whole numbers, 12.5 to 13 and 12.49 to 12, and a missing
// ping is stored as NULL. Players, bots and slots may each reach 1000, checked one by one. Times
// may run from 172,800 seconds before now to 300 after it.
TEST_F(Record, ChecksPingsCountsAndTimes) {
  auto& h = open();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> ping;
    std::uint32_t players, bots, slots;
    std::int64_t t;
    bool stored;
    std::optional<std::int64_t> stored_ping;
  };
  const Case cases[] = {
      {12.5, 1, 0, 10, kNow, true, 13},         {12.49, 1, 0, 10, kNow, true, 12},
      {10000, 1, 0, 10, kNow, true, 10000},     {10000.5, 1, 0, 10, kNow, false, {}},
      {-1, 1, 0, 10, kNow, false, {}},          {nan, 1, 0, 10, kNow, false, {}},
      {std::nullopt, 1, 0, 10, kNow, true, {}}, {1, 1000, 1000, 1000, kNow, true, 1},
      {1, 1001, 0, 10, kNow, false, {}},        {1, 0, 1001, 10, kNow, false, {}},
      {1, 0, 0, 1001, kNow, false, {}},         {1, 0, 0, 1, kNow + 300, true, 1},
      {1, 0, 0, 1, kNow + 301, false, {}},      {1, 0, 0, 1, kNow - 172800, true, 1},
      {1, 0, 0, 1, kNow - 172801, false, {}},
  };
  // Each case gets a server of its own; with a shared one, the cases at kNow would count as
  // repeats of the first and not be stored.
  int port = 1;
  for (const Case& c : cases) {
    std::string address = "host:" + std::to_string(port++);
    Sample s{address, c.t, c.ping, c.players, c.bots, c.slots};
    auto r = h.record(std::span(&s, 1), kNow);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->stored, c.stored ? 1u : 0u) << address;
    // A sample older than the watermarks goes to the buckets and leaves no row in samples, so the
    // case two days back is checked by its count alone.
    if (c.stored && c.t >= kNow - 300) {
      auto stmt = h.database().prepare(
          "SELECT ping FROM samples JOIN servers ON servers.id = samples.server WHERE address = "
          "?1");
      stmt->bind(1, std::string_view(address));
      ASSERT_TRUE(*stmt->step());
      EXPECT_EQ(stmt->opt_int64(0), c.stored_ping) << address;
    }
  }
}

// The store's log writes are gathered: each commit must still be in the file when record
// returns, for another process's connection to read, and read back the same.
TEST_F(Record, EachBatchIsInTheFileWhenRecordReturns) {
  auto& h = open();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // A result of -1 means that no row came back, which keeps a failed read apart from an empty
  // table. Finalizing the statement ends its read, so the next call sees the newest commit instead
  // of an old snapshot.
  auto count_of = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::int64_t n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  };
  // 1 sample (one frame), then batches that span several runs of frames.
  std::int64_t stored = 0;
  for (int servers : {1, 300, 3000, 5000}) {
    std::vector<Sample> batch;
    for (int i = 0; i < servers; ++i) {
      // The second shifts with the rows stored so far: offsets 0, 1, 0 and 3 for the four batches.
      // At the third, stored is 301 and 301 % 7 is 0, so s0 repeats its very first sample and 2999
      // of 3000 go in. The total is 1 + 300 + 2999 + 5000 = 8300.
      batch.push_back({"s" + std::to_string(i), kNow - 100 + stored % 7, 20.0 + i % 9,
                       static_cast<std::uint32_t>(i % 40), 1, 64});
    }
    auto r = h.record(batch, kNow);
    ASSERT_TRUE(r.ok());
    stored += static_cast<std::int64_t>(r->stored);
    EXPECT_EQ(count_of("SELECT count(*) FROM samples"), stored) << servers;
    EXPECT_EQ(count_of("SELECT count(*) FROM samples"), scalar("SELECT count(*) FROM samples"));
    // Mixes the values into one sum, so that rows with the right count but wrong contents are
    // noticed too.
    EXPECT_EQ(count_of("SELECT sum(ping * 7 + players) FROM samples"),
              scalar("SELECT sum(ping * 7 + players) FROM samples"));
  }
  EXPECT_GT(stored, 8000);
  sqlite3_close_v2(other);
}

TEST_F(Record, SameSampleTwiceIsStoredOnce) {
  auto& h = open();
  // The second element has the same server and second as the first, so it goes to the other
  // counter and the batch still succeeds.
  std::vector<Sample> samples(2, Sample{"Host:1", kNow, 10.0, 1, 0, 10});
  auto r = h.record(samples, kNow);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (RecordCounts{1, 1}));
}

TEST_F(Record, EverySpellingOfAServerSharesItsRow) {
  auto& h = open();
  // The first four come down to host:1; the last two share host:27015 through the default port.
  const char* spellings[] = {"Host:1", "host:1", " host:001", "host:1\t", "HOST", "host:27015"};
  std::int64_t t = kNow - 100;
  for (int round = 0; round < 2; ++round) {  // the second round finds the ids in memory
    std::vector<Sample> samples;
    // Every sample gets a second of its own, as equal seconds of one server would be dropped as
    // repeats.
    for (const char* a : spellings) samples.push_back({a, t++, 10.0, 1, 0, 10});
    auto r = h.record(samples, kNow);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (RecordCounts{6, 0}));
  }
  EXPECT_EQ(text_of("SELECT group_concat(address, ' ') FROM (SELECT address FROM servers "
                    "ORDER BY id)"),
            "host:1 host:27015");
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 12);
}

TEST_F(Record, LateSamplesMergeIntoTheirBuckets) {
  auto& h = open(1700000000);  // rolled_5m 1699999800, rolled_1h 1699999200
  // Before rolled_5m but not before rolled_1h: it enters its 5-minute bucket only, because that
  // hour is still to be rolled up and would otherwise count it twice.
  Sample in_hour{"host:1", 1699999500, 20.0, 3, 1, 10};
  // Before both watermarks, so no later roll-up will pick it up and it must enter both tables: the
  // 5-minute bucket at 1699998000 and the hour at 1699995600.
  Sample older{"host:1", 1699998000, 40.0, 5, 0, 12};
  for (int i = 0; i < 2; ++i) {
    // With no raw row to compare against, a repeated late sample can't be recognised, which is why
    // ping_n becomes 2 below.
    ASSERT_TRUE(h.record(std::span(&in_hour, 1), kNow).ok());
  }
  ASSERT_TRUE(h.record(std::span(&older, 1), kNow).ok());
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 0);
  EXPECT_EQ(scalar("SELECT ping_n FROM buckets_5m WHERE t = 1699999500"), 2);  // counted twice
  EXPECT_EQ(scalar("SELECT count(*) FROM buckets_1h WHERE t = 1699999200"), 0);
  EXPECT_EQ(scalar("SELECT ping_sum FROM buckets_5m WHERE t = 1699998000"), 40);
  EXPECT_EQ(scalar("SELECT pl_max FROM buckets_1h WHERE t = 1699995600"), 5);
}

// All three go to one bucket of server 7 at time 300. Counts and sums add up (1 + 0 + 1 pings, 20
// + 0 + 10), the minimum falls to 10 and the maxima stay at 20 and 5. The second has no pings and
// no slots, and its empty values must not wipe out those already there. A NULL in any column would
// turn the whole joined text into NULL.
TEST_F(Record, MergeCombinesColumnByColumnAndNullNeverWins) {
  auto& h = open();
  rollup::Agg a{1, 20, 20, 20, 1, 3, 3, 10};
  rollup::Agg b{0, 0, std::nullopt, std::nullopt, 1, 5, 5, std::nullopt};
  rollup::Agg c{1, 10, 10, 10, 1, 1, 1, 12};
  for (const auto& agg : {a, b, c}) ASSERT_TRUE(merge_bucket(h.database(), 0, 7, 300, agg).ok());
  EXPECT_EQ(
      text_of("SELECT ping_n || ',' || ping_sum || ',' || ping_min || ',' || ping_max || "
              "',' || pl_n || ',' || pl_sum || ',' || pl_max || ',' || slots FROM buckets_5m"),
      "2,30,10,20,3,9,5,12");
}

TEST_F(Record, FailedBatchLeavesNothingAndForgetsServerIds) {
  auto& h = open();
  Sample s{"host:1", kNow, 10.0, 1, 0, 10};
  ASSERT_TRUE(h.record(std::span(&s, 1), kNow).ok());
  EXPECT_EQ(h.ids().size(), 1u);
  // Without this watermark record can't finish, so the batch fails and is rolled back.
  exec("DELETE FROM meta WHERE key = 'rolled_1h'");
  Sample t{"other:2", kNow, 10.0, 1, 0, 10};
  auto r = h.record(std::span(&t, 1), kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), qlm_core::Error::Kind::Storage);
  // The whole memory of ids is dropped, host:1 included: an id taken for other:2 would point to a
  // row that the rollback removed.
  EXPECT_TRUE(h.ids().empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM servers"), 1);
}

using Maps = HistoryTest;

TEST_F(Maps, RecordMapTrimsAndChecksNamesAndTimes) {
  auto& h = open();
  auto r = h.record_map("host:1", "  de_dust2 ", kNow, kNow);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  auto names = h.maps("host:1", 10);
  ASSERT_TRUE(names.ok());
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ((*names)[0].map, "de_dust2");

  // One character over the limit of 64; a tab, a name of blanks alone and bytes that are not UTF-8
  // get the same error below.
  EXPECT_EQ(h.record_map("host:1", std::string(65, 'm'), kNow, kNow).error().text(),
            "invalid input: bad map name");
  EXPECT_EQ(h.record_map("host:1", "de\tdust", kNow, kNow).error().text(),
            "invalid input: bad map name");
  EXPECT_EQ(h.record_map("host:1", "   ", kNow, kNow).error().text(),
            "invalid input: bad map name");
  EXPECT_EQ(h.record_map("host:1", "de_\xff\xfe", kNow, kNow).error().text(),
            "invalid input: bad map name");
  // The message quotes the address as it was given, with its outer blanks, hence the two spaces.
  EXPECT_EQ(h.record_map(" bad host ", "x", kNow, kNow).error().text(),
            "invalid input: bad server address  bad host ");
  // One second past 400 days: too old is no error, the call succeeds and answers that nothing was
  // stored.
  auto old = h.record_map("host:1", "cs_office", kNow - 34560001, kNow);
  ASSERT_TRUE(old.ok());
  EXPECT_FALSE(*old);
}

// A new row swallows a follower of the same name: B at 150 replaces B at 200, since the map began
// earlier than was known. A name that already runs at that time changes nothing and gives false. A
// row at the very same time is overwritten.
TEST_F(Maps, SetMapKeepsConsecutiveRowsDistinct) {
  auto& h = open();
  auto& db = h.database();
  exec("INSERT INTO maps VALUES (1, 100, 'A'), (1, 200, 'B')");
  auto rows = [&] {
    std::string out;
    auto stmt = db.prepare("SELECT t, map FROM maps WHERE server = 1 ORDER BY t");
    while (*stmt->step()) out += std::to_string(stmt->int64(0)) + stmt->text(1) + " ";
    return out;
  };
  EXPECT_TRUE(*set_map(db, 1, 150, "B"));
  EXPECT_EQ(rows(), "100A 150B ");
  EXPECT_FALSE(*set_map(db, 1, 250, "B"));
  EXPECT_TRUE(*set_map(db, 1, 50, "A"));
  EXPECT_EQ(rows(), "50A 150B ");
  EXPECT_TRUE(*set_map(db, 1, 150, "C"));
  EXPECT_EQ(rows(), "50A 150C ");
  EXPECT_TRUE(*set_map(db, 1, 150, "a"));  // names compare case-sensitively
  EXPECT_EQ(rows(), "50A 150a ");
}

// Overwriting can make the row equal to the one before it as well as the one after it, so both
// sides have to be looked at.
TEST_F(Maps, ReplacingARowWithItsPredecessorsNameMergesInstead) {
  auto& h = open();
  auto& db = h.database();
  exec("INSERT INTO maps VALUES (1, 100, 'A'), (1, 200, 'B'), (1, 300, 'A')");
  EXPECT_TRUE(*set_map(db, 1, 200, "A"));
  // 100A 200A 300A would repeat: the predecessor runs on and the follower merges into it.
  EXPECT_EQ(text_of("SELECT group_concat(t || map, ' ') FROM (SELECT * FROM maps ORDER BY t)"),
            "100A");
}

}  // namespace

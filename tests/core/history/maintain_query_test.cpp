/*
 * Tests how a history store condenses its data and reads it back. Samples are rolled into 5-minute
 * buckets, those into hourly ones, and the marks rolled_5m and rolled_1h in the meta table say how
 * far each step has come. maintain() moves the marks in bounded passes, deletes expired rows and
 * frees pages; query() joins the tiers at the marks into one series. Many tests write rows and
 * marks directly with SQL to set up states that would otherwise take days to arise.
 */
#include <random>

#include "history_fixture.h"

namespace {

using namespace qlm_core::history;
using history_test::HistoryTest;

using Maintain = HistoryTest;

TEST_F(Maintain, FreshFileRollsNothingAndIsCaughtUp) {
  auto& h = open(1700000000);
  auto m = h.maintain(1700000030);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->caught_up);
  EXPECT_EQ(m->rows_5m, 0u);
  // 1700000030 - 90 = 1699999940, which rounds down to 1699999800 in steps of 300. The hourly mark
  // is the full hour at or before it.
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), 1699999800);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_1h'"), 1699999200);
}

TEST_F(Maintain, FiveMinuteMarkLagsNinetySeconds) {
  for (auto [now, mark] :
       {std::pair<std::int64_t, std::int64_t>{1700000500, 1700000400}, {1700000050, 1699999800}}) {
    // Created well before both times, so the mark has to move to reach the expected value.
    auto& h = open(1699990000);
    ASSERT_TRUE(h.maintain(now).ok());
    EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), mark) << now;
    // Close first, then delete. SQLite keeps its write-ahead log and shared memory beside the
    // database, and all three must go for the second round to start empty.
    store_.reset();
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
  }
}

TEST_F(Maintain, EmptyStretchIsSkippedAndABacklogTakesOnePassPerHour) {
  const std::int64_t created = 1700000000 - 3 * 86400;
  auto& h = open(created);
  const std::int64_t now = 1700000000;
  // Samples only in the last hour: one pass reaches the mark.
  std::vector<Sample> samples;
  // The store is three days old but its samples begin 3000 seconds ago, so the pass must jump over
  // the empty days instead of walking them hour by hour.
  for (std::int64_t t = now - 3000; t < now - 100; t += 60)
    samples.push_back({"a:1", t, 10.0, 1, 0, 2});
  ASSERT_TRUE(h.record(samples, now).ok());
  auto m = h.maintain(now);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->caught_up);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), floor_to(now - 90, 300));
  EXPECT_GT(m->rows_5m, 0u);

  // Three full hours of samples below the mark: two passes of one hour, then the mark.
  store_.reset();
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  // The first sample falls at 1699989000 and the mark to reach is 1699999800. That is 10800
  // seconds, or three hours, so the third pass arrives.
  auto& h2 = open(now - 3 * 3600 - 200);
  samples.clear();
  for (std::int64_t t = now - 3 * 3600 - 200; t < now - 90; t += 30)
    samples.push_back({"a:1", t, 10.0, 1, 0, 2});
  ASSERT_TRUE(h2.record(samples, now).ok());
  EXPECT_FALSE(h2.maintain(now)->caught_up);
  EXPECT_FALSE(h2.maintain(now)->caught_up);
  auto third = h2.maintain(now);
  EXPECT_TRUE(third->caught_up);
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'rolled_5m'"), floor_to(now - 90, 300));
}

TEST_F(Maintain, RetentionDeletesInSlicesOfTwentyThousand) {
  auto& h = open(1700000000);
  const std::int64_t now = 1700000000 + 3 * 86400;
  // Expired, already rolled samples: insert directly below the watermark after rolling.
  ASSERT_TRUE(h.maintain(now).ok());
  exec("INSERT INTO servers (id, address) VALUES (1, 'a:1')");
  // Makes 25000 samples one second apart, from 1600000000 to 1600024999. The first pass takes the
  // oldest 20000 and the second the remaining 5000. A pass that fills its slice reports that it
  // has not caught up.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24999) "
      "INSERT INTO samples SELECT 1, 1600000000 + i, 5, 1, 0, 2 FROM n");
  auto first = h.maintain(now);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->deleted, 20000u);
  EXPECT_FALSE(first->caught_up);
  EXPECT_EQ(scalar("SELECT min(t) FROM samples"), 1600020000);  // the oldest went first
  auto second = h.maintain(now);
  EXPECT_EQ(second->deleted, 5000u);
  EXPECT_TRUE(second->caught_up);
}

TEST_F(Maintain, UnrolledRowsAreKeptAndMapsExpireAfterFourHundredDays) {
  auto& h = open(1700000000);
  const std::int64_t now = 1700000000;
  // Three days back, in steps of 300: 1699740800 becomes 1699740600.
  const std::int64_t r5 = floor_to(now - 3 * 86400, 300);
  exec("INSERT INTO servers (id, address) VALUES (1, 'a:1')");
  // 400 days are 34560000 seconds. A map exactly that old is kept, one second more and it goes.
  exec("INSERT INTO maps VALUES (1, " + std::to_string(now - 34560001) + ", 'old'), (1, " +
       std::to_string(now - 34560000) + ", 'kept')");
  // Puts the marks back by hand, so this pass finds work in both tiers.
  exec("UPDATE meta SET value = " + std::to_string(r5) + " WHERE key = 'rolled_5m'");
  exec("UPDATE meta SET value = 1000000000 WHERE key = 'rolled_1h'");
  // Samples older than 48 hours: the first rolls with this pass, the second stays unrolled.
  exec("INSERT INTO samples VALUES (1, " + std::to_string(r5 + 10) + ", 5, 1, 0, 2), (1, " +
       std::to_string(now - 60 * 3600) + ", 5, 1, 0, 2)");
  // 5-minute buckets older than 14 days: one day is rolled per pass, the later one stays.
  exec(
      "INSERT INTO buckets_5m VALUES (1, 1500000000, 1, 1, 1, 1, 1, 1, 1, 1), "
      "(1, 1600000000, 1, 1, 1, 1, 1, 1, 1, 1)");
  // The sample at r5 + 10 is rolled and can then be deleted. The one 60 hours old lies 43400
  // seconds after r5, beyond the hour this pass covers, so it stays although it is past its 48
  // hours.
  auto m = h.maintain(now);
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(m->caught_up);
  EXPECT_EQ(text_of("SELECT group_concat(map) FROM maps"), "kept");
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 1);
  EXPECT_EQ(scalar("SELECT t FROM samples"), now - 60 * 3600);
  // The bound leaves out the newer 5-minute bucket that this pass makes from the sample at r5 +
  // 10.
  EXPECT_EQ(scalar("SELECT count(*) FROM buckets_5m WHERE t < 1600086400"), 1);
  EXPECT_EQ(scalar("SELECT t FROM buckets_5m WHERE t < 1600086400"), 1600000000);
  EXPECT_EQ(m->rows_1h, 1u);  // rolled into its hour, which then expired with the 400 days
}

TEST_F(Maintain, VacuumRunsOnlyFromFiveHundredTwelveFreePages) {
  auto& h = open(1700000000);
  exec("CREATE TABLE filler (x BLOB)");
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
      "INSERT INTO filler SELECT zeroblob(3500) FROM n");
  // Deleting rows leaves their pages in the file as free pages, which is what the pass needs to
  // find.
  exec("DELETE FROM filler");
  ASSERT_GE(scalar("PRAGMA freelist_count"), 512);
  const auto before = scalar("PRAGMA freelist_count");
  ASSERT_TRUE(h.maintain(1700000000).ok());
  // The count falls by exactly 512, so a single pass gives back a limited number of pages and
  // leaves the rest free.
  EXPECT_EQ(scalar("PRAGMA freelist_count"), before - 512);
}

using Query = HistoryTest;

TEST_F(Query, RangeStartsAndEmptyServers) {
  auto& h = open(1700000000);
  struct Case {
    Range range;
    std::int64_t start;
    Step step;
  };
  // Each start is now minus the range, rounded up to a full step. For a day that is 1699913600,
  // which becomes 1699913700 in steps of 300. The range is 30 days for a month and 365 for a year.
  for (const Case& c :
       {Case{Range::Day, 1699913700, Step::FiveMinutes}, Case{Range::Week, 1699398000, Step::Hour},
        Case{Range::Month, 1697410800, Step::Hour}, Case{Range::Year, 1668470400, Step::Day}}) {
    auto s = h.query("unknown:1", c.range, 1700000000);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->start, c.start);
    EXPECT_EQ(s->end, 1700000000);
    EXPECT_EQ(s->step, c.step);
    EXPECT_TRUE(s->points.empty());
  }
  // An unknown byte falls back to the longest range.
  EXPECT_EQ(range_from_byte(9), Range::Year);
  // A malformed address is an error that quotes the input unchanged, spaces included, while a
  // well-formed but unknown one gives an empty result.
  EXPECT_EQ(h.query(" no good ", Range::Day, 1).error().text(),
            "invalid input: bad server address  no good ");
  EXPECT_TRUE(h.maps("unknown:1", 5)->empty());
}

TEST_F(Query, ReadsEachTierOnlyAboveItsWatermark) {
  auto& h = open(1700000000);
  exec("INSERT INTO servers (id, address) VALUES (1, 'a:1')");
  // The hourly table counts below 1699995600, the 5-minute table from there to 1699999800, and raw
  // samples from then on.
  exec("UPDATE meta SET value = 1699995600 WHERE key = 'rolled_1h'");
  exec("UPDATE meta SET value = 1699999800 WHERE key = 'rolled_5m'");
  // Hour before rolled_1h from buckets_1h; a stale 5m row below rolled_1h must be ignored.
  exec("INSERT INTO buckets_1h VALUES (1, 1699992000, 2, 100, 40, 60, 2, 10, 6, 20)");
  exec("INSERT INTO buckets_5m VALUES (1, 1699992000, 9, 900, 1, 1, 9, 9, 9, 9)");
  exec("INSERT INTO buckets_5m VALUES (1, 1699995600, 1, 30, 30, 30, 1, 4, 4, 20)");
  exec("INSERT INTO buckets_5m VALUES (1, 1699999200, 1, 10, 10, 10, 1, 2, 2, 20)");
  exec("INSERT INTO samples VALUES (1, 1699999800, 20, 6, 0, 20), (1, 1699999900, NULL, 8, 1, 22)");
  // The row was stored as "a:1", so the lookup must not depend on case.
  auto s = h.query("A:1", Range::Week, 1700000000);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->points.size(), 3u);
  EXPECT_EQ(s->points[0].t, 1699992000);
  EXPECT_EQ(s->points[0].ping_avg, 50.0);
  EXPECT_EQ(s->points[1].t, 1699995600);
  EXPECT_EQ(s->points[1].samples, 1u);
  // The last hour joins one 5-minute bucket with two raw samples. Pings 10 and 20 average 15, as
  // the sample without a ping is left out of that average, but it still counts among the players:
  // (2 + 6 + 8) / 3.
  const Point& last = s->points[2];
  EXPECT_EQ(last.t, 1699999200);
  EXPECT_EQ(last.samples, 3u);
  EXPECT_EQ(last.ping_avg, 15.0);
  EXPECT_EQ(last.ping_min, 10.0);
  EXPECT_EQ(last.ping_max, 20.0);
  EXPECT_EQ(last.players_avg, 16.0 / 3.0);
  EXPECT_EQ(last.players_max, 8u);
  EXPECT_EQ(last.slots, 22u);
}

TEST_F(Query, BoundsAndBucketsWithoutPings) {
  auto& h = open(1699900000);
  const std::int64_t now = 1700000000;
  const std::int64_t start = 1699913700;
  // One second before the start is outside the range, the start itself is inside. With no ping
  // measured the ping fields stay empty and don't read as zero.
  std::vector<Sample> samples{{"a:1", start - 1, 5.0, 1, 0, 2},
                              {"a:1", start, std::nullopt, 3, 0, 4}};
  ASSERT_TRUE(h.record(samples, now).ok());
  auto s = h.query("a:1", Range::Day, now);
  ASSERT_EQ(s->points.size(), 1u);
  EXPECT_EQ(s->points[0].t, start);
  EXPECT_FALSE(s->points[0].ping_avg);
  EXPECT_FALSE(s->points[0].ping_min);
  EXPECT_EQ(s->points[0].players_avg, 3.0);
  EXPECT_EQ(s->points[0].slots, 4u);
}

TEST_F(Query, MaintenanceBetweenTwoQueriesChangesNoPoint) {
  const std::int64_t created = 1700000000 - 2 * 86400;
  auto& h = open(created);
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Samples are at most 1699 seconds old and rounds are 1800 apart, so the next batch begins at
  // least 101 seconds after this now. None of them falls below a mark that maintain() has already
  // set.
  for (std::int64_t now = created + 600; now <= 1700000000; now += 1800) {
    std::vector<Sample> batch;
    for (int server = 0; server < 3; ++server) {
      for (int k = 0; k < 5; ++k) {
        std::optional<double> ping;
        // About one sample in four has no ping. Whole-number pings keep the sums exact in a
        // double, so points can be compared for equality however the rows were grouped.
        if (rng() % 4) ping = static_cast<double>(rng() % 300);
        batch.push_back(
            {"s:" + std::to_string(server + 1), now - static_cast<std::int64_t>(rng() % 1700), ping,
             static_cast<std::uint32_t>(rng() % 30), static_cast<std::uint32_t>(rng() % 3), 32});
      }
    }
    ASSERT_TRUE(h.record(batch, now).ok());
    for (Range range : {Range::Day, Range::Week}) {
      // Query, maintain and query again at the same now: rolling moves rows between tiers, and the
      // answer must not show it.
      auto before = h.query("s:2", range, now);
      auto m = h.maintain(now);
      ASSERT_TRUE(m.ok());
      auto after = h.query("s:2", range, now);
      ASSERT_TRUE(before.ok() && after.ok());
      ASSERT_EQ(before->points.size(), after->points.size()) << now;
      for (std::size_t i = 0; i < before->points.size(); ++i) {
        EXPECT_EQ(before->points[i], after->points[i]) << now << " point " << i;
      }
    }
  }
}

TEST_F(Query, MapsComeNewestFirstWithHowLongTheyLasted) {
  auto& h = open();
  exec("INSERT INTO servers (id, address) VALUES (1, 'a:1')");
  exec("INSERT INTO maps VALUES (1, 100, 'A'), (1, 400, 'B'), (1, 1000, 'C')");
  // A map lasts until the next change: B from 400 to 1000 is 600, A from 100 to 400 is 300. The
  // newest has no end yet, so its length is empty.
  auto m = h.maps("a:1", 10);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m,
            (std::vector<MapChange>{{1000, "C", std::nullopt}, {400, "B", 600}, {100, "A", 300}}));
  // A limit of 0 still returns one entry.
  EXPECT_EQ(h.maps("a:1", 0)->size(), 1u);
}

}  // namespace

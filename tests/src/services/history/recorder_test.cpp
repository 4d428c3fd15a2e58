#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/a2s/query.h"
#include "core/history/history.h"
#include "core/history/schema.h"
#include "core/history/sqlite.h"
#include "core/master/http.h"
#include "core/runtime/runtime.h"
#include "fakes/dns_server.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "services/history/recorder.h"

namespace {

namespace hist = qlm_core::history;
using services::history::Options;
using services::history::Recorder;
using namespace std::chrono_literals;

constexpr std::int64_t kRecorderNow = 1700000000;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// The process's threads before any test ran (the test runner's own).
const std::size_t kThreadsAtStart = thread_count();

// Diagnostic lines the recorder writes, kept for the test.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

class RecorderTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> start(Options options = {}) {
    options.wall_seconds = [] { return kRecorderNow; };
    options.log = [lines = lines_](const std::string& line) {
      std::lock_guard lock(lines->mutex);
      lines->lines.push_back(line);
    };
    if (options.flush_delay == 2000ms) options.flush_delay = 20ms;
    if (options.first_maintenance == 5000ms) options.first_maintenance = 1h;
    return Recorder::start(runtime_, path(), std::move(options));
  }

  std::filesystem::path path() const { return dir_ / "sub" / "history.sqlite"; }

  // Polls until `done` holds; the minute is only a bound for a hung task, never a timing.
  template <typename F>
  static bool until(F done) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Waits (on the store's own answers, not on a clock) until `sql` reads `want`.
  void wait_for(const std::string& sql, std::int64_t want) {
    std::int64_t got = -1;
    if (until([&] { return (got = scalar(sql)) == want; })) return;
    std::string said;
    for (const auto& line : lines_->get()) said += line;
    FAIL() << sql << " stayed " << got << ", wanted " << want << "; the recorder said: " << said;
  }

  std::int64_t scalar(const std::string& sql) {
    auto db = hist::sqlite::Database::open(path().string(), {.create = false, .read_only = true});
    if (!db) return -1;
    db->set_busy_timeout_ms(2000);
    auto stmt = db->prepare(sql);
    if (!stmt) return -1;
    auto row = stmt->step();
    if (!row || !*row) return -1;
    return stmt->int64(0);
  }

  template <typename T>
  T run(asio::awaitable<T> op) {
    return asio::co_spawn(runtime_.executor(), std::move(op), asio::use_future).get();
  }

  void wait_open(const std::shared_ptr<Recorder>& r) {
    ASSERT_TRUE(until([&] { return r->store()->get() != nullptr; })) << lines_->get().size();
  }

  // A store opened while other work waits: five samples written, one read back.
  void opens_writes_and_reads() {
    auto r = start();
    wait_open(r);
    for (int i = 0; i < 5; ++i)
      r->sample("127.0.0." + std::to_string(i + 1) + ":27015", 7, 0, 12, 50, kRecorderNow);
    wait_for("SELECT count(*) FROM samples", 5);
    auto series = run(r->query("127.0.0.1:27015", hist::Range::Day));
    ASSERT_TRUE(series.ok()) << series.error();
    EXPECT_EQ(series->points.size(), 1u);
  }

  void wait_lines(std::size_t n) {
    until([&] { return lines_->get().size() >= n; });
  }

  fakes::TempFolder dir_;
  qlm_core::runtime::Runtime runtime_;
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

TEST_F(RecorderTest, CreatesTheFileAndStoresSamplesAndMapsOfABatch) {
  auto r = start();
  r->sample("192.0.2.1:27015", 10, 2, 32, 41.5, kRecorderNow);
  r->sample("192.0.2.2:27015", 5, 0, 16, 12.0, kRecorderNow);
  r->map("192.0.2.1:27015", "de_dust2", kRecorderNow);
  wait_for("SELECT count(*) FROM maps", 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 2);
  EXPECT_EQ(scalar("SELECT ping FROM samples WHERE players = 10"), 42);
  EXPECT_EQ(scalar("PRAGMA user_version"), 1);
  EXPECT_TRUE(lines_->get().empty());
}

TEST_F(RecorderTest, SplitsALargeBatchIntoChunksTheStoreAccepts) {
  auto r = start({.flush_delay = 300ms});
  wait_open(r);
  // Everything arrives inside one flush window: more than two chunks of 5000.
  for (int i = 0; i < 12000; ++i) {
    r->sample("192.0.2." + std::to_string(i % 200) + ":" + std::to_string(1000 + i / 200), 1, 0, 8,
              20, kRecorderNow);
  }
  wait_for("SELECT count(*) FROM samples", 12000);
  EXPECT_TRUE(lines_->get().empty()) << lines_->get().front();
}

TEST_F(RecorderTest, BurstsAfterAWriteAreWrittenInOrderToo) {
  auto r = start({.flush_delay = 50ms});
  wait_open(r);
  // Each burst spans several of the queue's blocks; the later ones reuse the first's.
  for (int burst = 0; burst < 3; ++burst) {
    for (int i = 0; i < 2500; ++i) {
      const std::string address =
          "192.0.2." + std::to_string(i % 250) + ":" + std::to_string(1000 + i / 250);
      r->sample(address, 1, 0, 8, 20, kRecorderNow - 10 + burst);
      r->map(address, burst == 1 ? "second" : "first", kRecorderNow - 10 + burst);
    }
    wait_for("SELECT count(*) FROM samples", 2500 * (burst + 1));
    wait_for("SELECT count(*) FROM maps", 2500 * (burst + 1));
  }
  // The name last queued is compared across batches: the same name again is no change.
  r->map("192.0.2.9:1000", "first", kRecorderNow - 6);
  r->map("192.0.2.9:1000", "third", kRecorderNow - 5);
  wait_for("SELECT count(*) FROM maps WHERE map = 'third'", 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM maps"), 7501);
  EXPECT_TRUE(lines_->get().empty());
}

// Calls made while the task is between its take and its next wait, or while it writes, are
// written by a later batch: none waits for a wake-up that never comes.
TEST_F(RecorderTest, CallsMadeWhileABatchIsWrittenAreWrittenLater) {
  auto r = start({.flush_delay = 1ms});
  wait_open(r);
  int sent = 0;
  const auto until_time = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until_time) {
    for (int i = 0; i < 50; ++i, ++sent) {
      r->sample("192.0.2." + std::to_string(sent % 250) + ":" + std::to_string(1000 + sent / 250),
                1, 0, 8, 20, kRecorderNow);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100 + sent % 900));
  }
  wait_for("SELECT count(*) FROM samples", sent);
  EXPECT_TRUE(lines_->get().empty());
}

// The task's waits complete on the runtime's own threads. A completion handed to a thread
// outside the runtime could still be running after the runtime (and its io_context) is
// gone, and starve the next runtime of its work.
TEST_F(RecorderTest, TheTaskUsesNoThreadOutsideItsRuntime) {
  auto r = start({.flush_delay = 10ms});
  wait_open(r);
  r->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow);
  r->map("192.0.2.1:27015", "de_nuke", kRecorderNow);
  wait_for("SELECT count(*) FROM maps", 1);  // a wake-up, then the flush timer
  r->sample("192.0.2.2:27015", 1, 0, 2, 5, kRecorderNow);
  r.reset();  // the last holder: the queue closes
  wait_for("SELECT count(*) FROM samples", 2);
  EXPECT_EQ(thread_count(), kThreadsAtStart + qlm_core::runtime::Runtime::kIoThreads +
                                qlm_core::runtime::Runtime::kBlockingThreads);
}

TEST_F(RecorderTest, QueuesOnlyRealMapChanges) {
  auto r = start({.flush_delay = 200ms});
  wait_open(r);
  // The same name again is filtered before the queue: had it been queued, the store would
  // have moved the change back to t 50.
  r->map("192.0.2.1:27015", "A", kRecorderNow - 100);
  r->map("192.0.2.1:27015", "A", kRecorderNow - 150);
  r->map("192.0.2.1:27015", "", kRecorderNow - 140);
  r->map("192.0.2.2:27015", "A", kRecorderNow - 100);
  r->map("192.0.2.2:27015", "B", kRecorderNow - 90);
  r->map("192.0.2.2:27015", "A", kRecorderNow - 80);
  wait_for("SELECT count(*) FROM maps", 4);
  EXPECT_EQ(scalar("SELECT t FROM maps WHERE map = 'A' ORDER BY t LIMIT 1"), kRecorderNow - 100);
}

TEST_F(RecorderTest, ABadMapNameIsSkippedAndTheRestOfTheBatchStored) {
  auto r = start({.flush_delay = 200ms});
  wait_open(r);
  r->sample("192.0.2.1:27015", 3, 0, 10, 30, kRecorderNow);
  r->map("192.0.2.1:27015", "bad\tname", kRecorderNow);
  r->map("192.0.2.2:27015", "de_inferno", kRecorderNow);
  r->sample("192.0.2.2:27015", 4, 0, 10, std::nan(""), kRecorderNow);  // skipped by the store
  r->sample("192.0.2.3:27015", 4, 0, 10, -1, kRecorderNow);            // skipped by the store
  wait_for("SELECT count(*) FROM maps", 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 1);
  wait_lines(1);
  auto lines = lines_->get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[history] record failed: invalid input: bad map name\n");
}

TEST_F(RecorderTest, WritesWhatIsPendingWhenTheLastHolderLetsGo) {
  auto r = start({.flush_delay = 1h});
  wait_open(r);
  r->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow);
  r.reset();
  wait_for("SELECT count(*) FROM samples", 1);
}

TEST_F(RecorderTest, AFlushWritesWhatIsQueuedBeforeTheBatchDelay) {
  auto r = start({.flush_delay = 1h});
  wait_open(r);
  r->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow);
  r->map("192.0.2.1:27015", "de_inferno", kRecorderNow);
  auto wait = r->flush();
  wait(std::chrono::steady_clock::now() + 60s);
  // Written when the wait returns, with the recorder still held and its delay an hour off.
  EXPECT_EQ(scalar("SELECT count(*) FROM samples"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM maps"), 1);
  EXPECT_EQ(r->queued(), 0u);
  // Later calls batch as before.
  r->sample("192.0.2.1:27015", 2, 0, 2, 5, kRecorderNow + 1);
  EXPECT_EQ(r->queued(), 1u);
}

TEST_F(RecorderTest, RunsMaintenanceAfterTheOpenAndAgainWhileBehind) {
  {
    auto old = hist::History::open(path().string(), kRecorderNow - 3 * 86400);
    ASSERT_TRUE(old.ok());
  }
  auto r = start({.first_maintenance = 10ms, .maintenance_every = 1h, .maintenance_behind = 10ms});
  // The watermark starts three days back; passes repeat at the short pause until caught up.
  wait_for("SELECT value FROM meta WHERE key = 'rolled_5m'",
           hist::floor_to(kRecorderNow - 90, 300));
  EXPECT_TRUE(lines_->get().empty());
}

TEST_F(RecorderTest, ReadsReturnSeriesAndMapsOnceOpen) {
  auto r = start();
  wait_open(r);
  r->sample("192.0.2.1:27015", 7, 0, 12, 50, kRecorderNow);
  r->map("192.0.2.1:27015", "cp_well", kRecorderNow - 60);
  wait_for("SELECT count(*) FROM maps", 1);
  auto series = run(r->query("192.0.2.1:27015", hist::Range::Day));
  ASSERT_TRUE(series.ok()) << series.error();
  ASSERT_EQ(series->points.size(), 1u);
  EXPECT_EQ(series->points[0].players_max, 7u);
  auto maps = run(r->maps("192.0.2.1:27015", 1000));
  ASSERT_TRUE(maps.ok());
  ASSERT_EQ(maps->size(), 1u);
  EXPECT_EQ((*maps)[0].map, "cp_well");
  auto unknown = run(r->query("192.0.2.99:27015", hist::Range::Year));
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->points.empty());
  auto bad = run(r->maps("not an address", 10));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid input: bad server address not an address");
}

// Queries of host names whose name server never answers hold none of the threads the store
// needs: its writes and reads go on while every lookup still waits.
TEST_F(RecorderTest, WritesAndReadsGoOnWhileNameLookupsHang) {
  fakes::DnsServer dns;
  dns.silent(true);
  runtime_.lookups().configure(dns.lookups(600s));
  constexpr int kNames = 40;
  std::vector<std::future<qlm_core::Result<qlm_core::a2s::InfoAnswer>>> queries;
  for (int i = 0; i < kNames; ++i) {
    queries.push_back(
        asio::co_spawn(runtime_.executor(),
                       qlm_core::a2s::query_info("g" + std::to_string(i) + ".example:27015",
                                                 qlm_core::a2s::Engine::Source, 1s, 0),
                       asio::use_future));
  }
  ASSERT_TRUE(dns.wait_asked(kNames));

  opens_writes_and_reads();
  for (auto& q : queries) EXPECT_NE(q.wait_for(0s), std::future_status::ready);
}

// Transfers to a server that accepts and then says nothing, more of them than the blocking
// pool has threads, hold none of the threads the store needs.
TEST_F(RecorderTest, WritesAndReadsGoOnWhileTransfersStall) {
  fakes::HttpServer server;
  server.on("/stall", fakes::HttpReply::stall());
  constexpr std::size_t kTransfers = 2 * qlm_core::runtime::Runtime::kBlockingThreads;
  std::vector<std::future<qlm_core::Result<qlm_core::master::HttpResponse>>> transfers;
  for (std::size_t i = 0; i < kTransfers; ++i) {
    transfers.push_back(asio::co_spawn(
        runtime_.executor(), qlm_core::master::http_get(server.url("/stall"), 10s, 4096, 600s),
        asio::use_future));
  }
  ASSERT_TRUE(until([&] { return server.requests().size() == kTransfers; }))
      << server.requests().size() << " of " << kTransfers << " transfers started";

  opens_writes_and_reads();
  for (auto& t : transfers) EXPECT_NE(t.wait_for(0s), std::future_status::ready);
  server.close_held();
}

// Files the run refuses: one line, no history for the run, the file left as it was.
TEST_F(RecorderTest, RefusedFilesAreLeftUntouchedAndReadsSayNotOpen) {
  struct Case {
    const char* name;
    std::string content;
    const char* line_start;
  };
  std::string newer;
  {
    auto db = hist::sqlite::Database::open((dir_ / "v2.sqlite").string());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE x (a); PRAGMA user_version = 2;").ok());
  }
  {
    std::ifstream in(dir_ / "v2.sqlite", std::ios::binary);
    newer.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Case cases[] = {
      {"newer", newer,
       "[history] storage error: history database is from a newer version of the app (schema 2, "
       "this build knows 1)\n"},
      {"text", std::string(4096, 'x'), "[history] storage error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines_->lines.clear();
    std::filesystem::create_directories(path().parent_path());
    {
      std::ofstream out(path(), std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    auto r = start();
    wait_lines(1);
    auto lines = lines_->get();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.line_start, 0), 0u) << lines[0];
    r->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow);
    auto read = run(r->query("192.0.2.1:27015", hist::Range::Day));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "history.sqlite is not open (yet)");
    r.reset();
    std::ifstream in(path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
  }
}

TEST_F(RecorderTest, AFileLockedByAnotherWriterLeavesTheRunWithoutHistory) {
  std::filesystem::create_directories(path().parent_path());
  auto other = hist::sqlite::Database::open(path().string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(
      other->exec("CREATE TABLE mine (a); BEGIN EXCLUSIVE; INSERT INTO mine VALUES (1);").ok());
  // The open waits out the store's busy timeout, then gives up with one line.
  auto r = start();
  wait_lines(1);
  auto lines = lines_->get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[history] storage error: database is locked\n");
  EXPECT_EQ(r->store()->get(), nullptr);
  auto read = run(r->query("192.0.2.1:27015", hist::Range::Day));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "history.sqlite is not open (yet)");
  // The run has no history: what comes now is dropped, not kept for the rest of the run,
  // and a flush at quit has nothing to wait for.
  for (int i = 0; i < 3000; ++i) {
    r->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow + i);
    r->map("192.0.2.1:27015", i % 2 ? "a" : "b", kRecorderNow + i);
  }
  EXPECT_EQ(r->queued(), 0u);
  r->flush()(std::chrono::steady_clock::now() + 60s);
  // The other writer's work is intact and nothing of ours was added.
  ASSERT_TRUE(other->exec("COMMIT").ok());
  r.reset();
  EXPECT_EQ(scalar("SELECT count(*) FROM mine"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'samples'"), 0);
}

TEST_F(RecorderTest, ARecorderWithoutATaskReadsNotOpen) {
  struct Bare : Recorder {};
  auto bare = std::make_shared<Bare>();
  bare->sample("192.0.2.1:27015", 1, 0, 2, 5, kRecorderNow);  // dropped without a word
  auto read = run(bare->maps("192.0.2.1:27015", 1));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "history.sqlite is not open (yet)");
}

}  // namespace

#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/qt.h"
#include "core/history/types.h"
#include "core/result.h"
#include "core/runtime/channel.h"

namespace qlm_core::history {
class History;
}
namespace qlm_core::runtime {
class Runtime;
}

namespace services::history {

inline constexpr const char* kNotOpen = "history.sqlite is not open (yet)";

// The store behind its lock, set once when the open succeeded; empty before and for the
// whole run after a failed open.
class StoreSlot {
 public:
  std::shared_ptr<qlm_core::history::History> get() const;
  void set(std::shared_ptr<qlm_core::history::History> store);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<qlm_core::history::History> store_;
};

// One queued call of sample() or map(), its texts kept in its block's text.
struct Queued {
  std::int64_t t = 0;
  double ping = 0;
  std::uint32_t players = 0;
  std::uint32_t bots = 0;
  std::uint32_t slots = 0;
  std::uint32_t text_at = 0;  // the address, then the map name
  std::uint32_t address_size = 0;
  std::uint32_t map_size = 0;
  bool is_map = false;
};

// Calls in the order made. A block is filled to its fixed room and never moved, so a burst
// of thousands costs the caller neither copies nor an allocation per call.
struct Block {
  static constexpr std::size_t kCalls = 1024;
  std::vector<Queued> calls;
  std::string text;
};

// What sample() and map() queued and the task has not taken yet. The first call after a
// take sends the one wake-up of its batch; the task takes the blocks when the batch's delay
// is over, so the calls in between never touch the channel.
struct Outbox {
  std::mutex mutex;
  std::vector<Block> blocks;
  std::vector<Block> spare;  // emptied, their room kept for the next burst
  bool woken = false;        // a wake-up was sent since the last take
  bool closed = false;       // the store could not open: calls are dropped for the run
  // Flushes asked for: each is told once what was queued before it is written.
  std::vector<std::shared_ptr<std::promise<void>>> flushes;
};
struct Wake {};

struct ImportFailed {
  std::string text;
};
// One event of a predecessor import: progress reports, then exactly one result.
using ImportEvent = std::variant<qlm_core::history::qt::ImportProgress,
                                 qlm_core::history::qt::ImportStats, ImportFailed>;

// A read's outcome: the data, or the text the dialog shows.
template <typename T>
using ReadResult = qlm_core::Result<T, std::string>;

// Clocks and pauses of the recorder task; tests shorten them.
struct Options {
  std::chrono::milliseconds flush_delay{2000};
  std::chrono::milliseconds first_maintenance{5000};
  std::chrono::milliseconds maintenance_every{60000};
  std::chrono::milliseconds maintenance_behind{1000};
  std::function<std::int64_t()> wall_seconds{};   // default: the system clock, 0 before 1970
  std::function<void(const std::string&)> log{};  // default: a line on standard error
  // Runs on the import's thread after each page is written and reported, before the stop
  // flag is read: a test holds the import there to stop it mid-way.
  std::function<void(const qlm_core::history::qt::ImportProgress&)> import_page{};
};

// The owner of history.sqlite for the run. sample() and map() only queue; one task on the
// runtime opens the store, writes what was queued about 2 s after the first message of a
// batch (in chunks of the store's batch limit), and runs the maintenance pass on a timer.
// The task never runs two store jobs at once. The queue closes, and the task writes what
// is pending and ends, once every holder of the recorder has let go of it.
//   auto recorder = Recorder::start(runtime, config / "history.sqlite");
//   recorder->sample("192.0.2.1:27015", 12, 0, 32, 41.5, now);
class Recorder {
 public:
  // Starts the task on `runtime` and returns at once, before the file is opened.
  static std::shared_ptr<Recorder> start(qlm_core::runtime::Runtime& runtime,
                                         std::filesystem::path path, Options options = {});
  // The same on the current runtime (the one the services hub makes current around it).
  static std::shared_ptr<Recorder> start(std::filesystem::path path);

  virtual ~Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // One answered refresh of a server at a wall-clock second. Never blocks.
  virtual void sample(std::string_view address, std::uint32_t players, std::uint32_t bots,
                      std::uint32_t max_players, double ping_ms, std::int64_t at);
  // The map a server runs; an empty name, or the name last queued for this address, is
  // not a change (the task drops those, in the order the calls were made).
  virtual void map(std::string_view address, std::string_view map_name, std::int64_t at);

  // Writes what is queued now rather than after the batch's delay (the quit asks for it).
  // The wait returns once that is written, or nothing can be, or at the deadline.
  std::function<void(std::chrono::steady_clock::time_point deadline)> flush();
  // Calls queued and not yet taken by the task.
  std::size_t queued() const;

  // The dialog's reads: the data, or "history.sqlite is not open (yet)" or the store's
  // error text. They run on the blocking pool under the store's lock.
  asio::awaitable<ReadResult<qlm_core::history::Series>> query(
      std::string address, qlm_core::history::Range range) const;
  asio::awaitable<ReadResult<std::vector<qlm_core::history::MapChange>>> maps(
      std::string address, std::uint32_t limit) const;

  // Starts the predecessor import on the blocking pool and returns at once. Progress goes
  // to `events` at most every 100 ms, then the stats or the failure; a send to a receiver
  // that is gone is ignored. Setting `cancel` stops the import between pages.
  void import_qt(std::string path, std::shared_ptr<std::atomic<bool>> cancel,
                 qlm_core::runtime::Sender<ImportEvent> events) const;

  const std::shared_ptr<StoreSlot>& store() const { return store_; }
  // The Unix seconds the recorder and its imports go by.
  std::int64_t now() const;

 protected:
  // A recorder without a task: it records nothing and its reads report "not open".
  Recorder();

 private:
  // Appends one call under the outbox's lock; the caller fills it in.
  template <typename Fill>
  void push(std::string_view address, std::string_view map_name, Fill fill);

  qlm_core::runtime::Runtime* runtime_ = nullptr;
  qlm_core::runtime::Sender<Wake> tx_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<StoreSlot> store_;
  std::function<std::int64_t()> wall_seconds_;
  std::function<void(const qlm_core::history::qt::ImportProgress&)> import_page_;
};

// What the predecessor's history file holds, its time range as an import at `now` would
// take it, or the error's display text. Blocks.
qlm_core::Result<qlm_core::history::qt::Scan, std::string> scan_qt(const std::string& path,
                                                                   std::int64_t now);

// The current Unix time in seconds, 0 when the clock reads before 1970.
std::int64_t unix_now();

}  // namespace services::history

#include "services/history/recorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/history/history.h"
#include "core/history/schema.h"
#include "core/history/sqlite.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

namespace services::history {

namespace hist = qlm_core::history;
using Clock = std::chrono::steady_clock;

std::shared_ptr<hist::History> StoreSlot::get() const {
  std::lock_guard lock(mutex_);
  return store_;
}

void StoreSlot::set(std::shared_ptr<hist::History> store) {
  std::lock_guard lock(mutex_);
  if (!store_) store_ = std::move(store);
}

std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

namespace {

// A job that threw instead of returning: what the runtime says about it.
struct Abnormal {
  std::string what;
};

template <typename T>
using JobResult = std::variant<T, Abnormal>;

// Runs fn on the blocking pool; a throw becomes Abnormal rather than ending the program.
template <typename F>
asio::awaitable<JobResult<std::invoke_result_t<F>>> job(asio::thread_pool& pool, F fn) {
  using R = std::invoke_result_t<F>;
  auto guarded = [fn = std::move(fn)]() mutable -> JobResult<R> {
    try {
      return fn();
    } catch (const std::exception& e) {
      return Abnormal{e.what()};
    } catch (...) {
      return Abnormal{"unknown failure"};
    }
  };
  co_return co_await qlm_core::runtime::blocking(pool, std::move(guarded));
}

qlm_core::Result<std::shared_ptr<hist::History>> open_store(const std::filesystem::path& path,
                                                            std::int64_t now) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  auto db = hist::sqlite::Database::open(path.string());
  if (!db) {
    return qlm_core::Error::storage(fmt::format("{}: {}", path.string(), db.error().detail()));
  }
  // init leaves the file as it found it when it refuses it; the connection closes here.
  if (auto r = hist::schema::init(*db, now, true); !r) return r.error();
  return std::make_shared<hist::History>(std::move(*db), path.string());
}

struct MapMsg {
  std::string address;
  std::string map;
  std::int64_t t = 0;
};

struct Batch {
  std::vector<hist::Sample> samples;
  std::vector<MapMsg> maps;
  bool empty() const { return samples.empty() && maps.empty(); }
};

// The map name last queued for each address: a call naming it again is no change.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using LastMaps = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// The calls of the taken blocks as the store's batch, in the order they were made.
Batch unpack(const std::vector<Block>& blocks, LastMaps& last_maps) {
  Batch batch;
  std::size_t calls = 0;
  for (const auto& block : blocks) calls += block.calls.size();
  batch.samples.reserve(calls);
  for (const auto& block : blocks) {
    const std::string_view text(block.text);
    for (const Queued& q : block.calls) {
      const auto address = text.substr(q.text_at, q.address_size);
      if (!q.is_map) {
        hist::Sample s;
        s.address = std::string(address);
        s.t = q.t;
        s.ping = q.ping;
        s.players = q.players;
        s.bots = q.bots;
        s.slots = q.slots;
        batch.samples.push_back(std::move(s));
        continue;
      }
      const auto name = text.substr(q.text_at + q.address_size, q.map_size);
      if (auto it = last_maps.find(address); it != last_maps.end()) {
        if (it->second == name) continue;
        it->second = std::string(name);
      } else {
        last_maps.emplace(std::string(address), std::string(name));
      }
      batch.maps.push_back(MapMsg{std::string(address), std::string(name), q.t});
    }
  }
  return batch;
}

// Writes one batch under the store's lock (each store call takes it). A storage failure
// drops the rest of the batch; a map name the store refuses is skipped with its own line so
// the other changes still land.
std::vector<std::string> write_batch(hist::History& store, const Batch& batch, std::int64_t now) {
  std::vector<std::string> lines;
  std::span<const hist::Sample> rest(batch.samples);
  while (!rest.empty()) {
    const auto n = std::min(rest.size(), hist::kMaxBatch);
    auto r = store.record(rest.first(n), now);
    if (!r) {
      lines.push_back(fmt::format("[history] record failed: {}\n", r.error().text()));
      return lines;
    }
    rest = rest.subspan(n);
  }
  for (const auto& change : batch.maps) {
    auto r = store.record_map(change.address, change.map, change.t, now);
    if (r) continue;
    lines.push_back(fmt::format("[history] record failed: {}\n", r.error().text()));
    if (r.error().kind() != qlm_core::Error::Kind::InvalidInput) return lines;
  }
  return lines;
}

// Emptied blocks go back to the outbox for the next burst; beyond a few, they are freed.
void recycle(Outbox& outbox, std::vector<Block> blocks) {
  constexpr std::size_t kKeep = 8;
  for (auto& block : blocks) {
    block.calls.clear();
    block.text.clear();
  }
  std::lock_guard lock(outbox.mutex);
  for (auto& block : blocks) {
    if (outbox.spare.size() >= kKeep) break;
    outbox.spare.push_back(std::move(block));
  }
}

// A deferred operation that completes on `executor`. A group's operation without one would
// be completed by the channel on Asio's system executor: on a thread outside the runtime,
// which can still be in the group's handler (and cancelling the timer) after the runtime
// and its io_context are gone.
template <typename Op>
struct OnExecutor {
  using executor_type = asio::any_io_executor;
  Op op;
  executor_type executor;
  executor_type get_executor() const noexcept { return executor; }
  template <typename Token>
  auto operator()(Token&& token) && {
    return std::move(op)(std::forward<Token>(token));
  }
};

template <typename Op>
OnExecutor<Op> on_executor(asio::any_io_executor executor, Op op) {
  return OnExecutor<Op>{std::move(op), std::move(executor)};
}

struct Task {
  qlm_core::runtime::Runtime* runtime;
  qlm_core::runtime::Receiver<Wake> rx;
  std::shared_ptr<Outbox> outbox;
  std::shared_ptr<StoreSlot> slot;
  std::filesystem::path path;
  Options options;
  std::shared_ptr<LastMaps> last_maps = std::make_shared<LastMaps>();

  void log(const std::string& line) const { options.log(line); }
  std::int64_t now() const { return options.wall_seconds(); }

  // The store will not open: what is queued and what comes later is dropped, since the
  // run has no history.
  void close_outbox() {
    std::vector<Block> dropped;
    std::vector<std::shared_ptr<std::promise<void>>> flushes;
    {
      std::lock_guard lock(outbox->mutex);
      outbox->closed = true;
      dropped.swap(outbox->blocks);
      outbox->spare.clear();
      flushes.swap(outbox->flushes);
    }
    for (auto& f : flushes) f->set_value();
  }

  std::vector<std::shared_ptr<std::promise<void>>> take_flushes() {
    std::vector<std::shared_ptr<std::promise<void>>> taken;
    std::lock_guard lock(outbox->mutex);
    taken.swap(outbox->flushes);
    return taken;
  }

  // Everything queued so far; the next call sends a wake-up again.
  std::vector<Block> take_outbox() {
    std::vector<Block> taken;
    std::lock_guard lock(outbox->mutex);
    taken.swap(outbox->blocks);
    outbox->woken = false;
    return taken;
  }

  // Unpacks and writes the taken calls on the blocking pool, one write at a time, so the
  // map names are compared in the order they were queued.
  asio::awaitable<void> write(std::vector<Block> blocks) {
    if (blocks.empty()) co_return;
    auto store = slot->get();
    if (!store) co_return;
    const std::int64_t wall = now();
    auto fn = [store, outbox = outbox, last = last_maps, blocks = std::move(blocks),
               wall]() mutable {
      const Batch batch = unpack(blocks, *last);
      recycle(*outbox, std::move(blocks));
      if (batch.empty()) return std::vector<std::string>{};
      return write_batch(*store, batch, wall);
    };
    auto done = co_await job(runtime->blocking_pool(), std::move(fn));
    if (auto* lines = std::get_if<0>(&done)) {
      for (const auto& line : *lines) log(line);
    }
  }

  // The pause before the next pass.
  asio::awaitable<Clock::duration> maintain() {
    auto store = slot->get();
    const std::int64_t wall = now();
    auto fn = [store, wall]() { return store->maintain(wall); };
    auto done = co_await job(runtime->blocking_pool(), std::move(fn));
    auto* result = std::get_if<0>(&done);
    if (!result) co_return options.maintenance_every;
    if (!*result) {
      log(fmt::format("[history] maintenance failed: {}\n", result->error().text()));
      co_return options.maintenance_every;
    }
    co_return (*result)->caught_up ? Clock::duration(options.maintenance_every)
                                   : Clock::duration(options.maintenance_behind);
  }

  asio::awaitable<void> run() {
    const std::int64_t wall = now();
    auto open_fn = [p = path, wall]() { return open_store(p, wall); };
    auto opened = co_await job(runtime->blocking_pool(), std::move(open_fn));
    if (auto* abnormal = std::get_if<Abnormal>(&opened)) {
      close_outbox();
      log(fmt::format("[history] open: {}\n", abnormal->what));
      co_return;
    }
    auto& result = std::get<0>(opened);
    if (!result) {
      close_outbox();
      log(fmt::format("[history] {}\n", result.error().text()));
      co_return;
    }
    slot->set(*result);

    std::optional<Clock::time_point> flush_at;
    Clock::time_point maintain_at = Clock::now() + options.first_maintenance;
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    for (;;) {
      timer.expires_at(flush_at ? std::min(*flush_at, maintain_at) : maintain_at);
      // Both waits in one group: a wake-up that arrives as the timer fires is still handed
      // over, never dropped with the cancelled receive. Each completes on this task's
      // executor (see on_executor).
      auto recv = on_executor(executor, rx.async_recv(asio::experimental::deferred));
      auto wait = on_executor(executor, timer.async_wait(asio::experimental::deferred));
      auto [order, msg, timer_ec] =
          co_await asio::experimental::make_parallel_group(std::move(recv), std::move(wait))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      (void)order;
      (void)timer_ec;
      if (msg) {
        if (auto flushes = take_flushes(); !flushes.empty()) {
          flush_at.reset();
          co_await write(take_outbox());
          for (auto& f : flushes) f->set_value();
          continue;
        }
        // The first call of a batch: what follows stays in the outbox, without further
        // wake-ups, until the delay is over.
        if (!flush_at) flush_at = Clock::now() + options.flush_delay;
        continue;
      }
      if (rx.is_closed()) {
        auto flushes = take_flushes();
        co_await write(take_outbox());
        for (auto& f : flushes) f->set_value();
        co_return;
      }
      if (flush_at && Clock::now() >= *flush_at) {
        flush_at.reset();
        co_await write(take_outbox());
      }
      if (Clock::now() >= maintain_at) {
        auto pause = co_await maintain();
        maintain_at = Clock::now() + pause;
      }
    }
  }
};

}  // namespace

Recorder::Recorder() : store_(std::make_shared<StoreSlot>()) {}

std::shared_ptr<Recorder> Recorder::start(qlm_core::runtime::Runtime& runtime,
                                          std::filesystem::path path, Options options) {
  if (!options.wall_seconds) options.wall_seconds = unix_now;
  if (!options.log) {
    options.log = [](const std::string& line) {
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    };
  }
  std::shared_ptr<Recorder> recorder(new Recorder());
  auto [tx, rx] = qlm_core::runtime::make_channel<Wake>();
  recorder->runtime_ = &runtime;
  recorder->tx_ = std::move(tx);
  recorder->outbox_ = std::make_shared<Outbox>();
  recorder->wall_seconds_ = options.wall_seconds;
  recorder->import_page_ = options.import_page;
  auto task = std::make_shared<Task>(Task{&runtime, std::move(rx), recorder->outbox_,
                                          recorder->store_, std::move(path), std::move(options)});
  asio::co_spawn(
      runtime.executor(), [task]() -> asio::awaitable<void> { co_await task->run(); },
      asio::detached);
  return recorder;
}

std::shared_ptr<Recorder> Recorder::start(std::filesystem::path path) {
  return start(*qlm_core::runtime::Runtime::current(), std::move(path));
}

std::function<void(std::chrono::steady_clock::time_point)> Recorder::flush() {
  if (!outbox_) return [](std::chrono::steady_clock::time_point) {};
  auto flushed = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = flushed->get_future().share();
  {
    std::lock_guard lock(outbox_->mutex);
    if (outbox_->closed) return [](std::chrono::steady_clock::time_point) {};
    outbox_->flushes.push_back(std::move(flushed));
    // The task writes on this wake-up; the batch's own wake-up, if any, finds it done.
    outbox_->woken = true;
  }
  tx_.send(Wake{});
  return [done](std::chrono::steady_clock::time_point deadline) { done.wait_until(deadline); };
}

std::size_t Recorder::queued() const {
  if (!outbox_) return 0;
  std::lock_guard lock(outbox_->mutex);
  std::size_t n = 0;
  for (const auto& block : outbox_->blocks) n += block.calls.size();
  return n;
}

template <typename Fill>
void Recorder::push(std::string_view address, std::string_view map_name, Fill fill) {
  // A recorder without a task keeps nothing.
  if (!outbox_) return;
  constexpr std::size_t kTextLimit = std::numeric_limits<std::uint32_t>::max();
  // No store accepts texts this long; their offsets would not fit a call.
  if (address.size() + map_name.size() > kTextLimit / 2) return;
  bool wake;
  {
    std::lock_guard lock(outbox_->mutex);
    if (outbox_->closed) return;
    auto& blocks = outbox_->blocks;
    if (blocks.empty() || blocks.back().calls.size() == Block::kCalls ||
        blocks.back().text.size() + address.size() + map_name.size() > kTextLimit) {
      if (outbox_->spare.empty()) {
        auto& block = blocks.emplace_back();
        block.calls.reserve(Block::kCalls);
        block.text.reserve(Block::kCalls * 32);
      } else {
        blocks.push_back(std::move(outbox_->spare.back()));
        outbox_->spare.pop_back();
      }
    }
    Block& block = blocks.back();
    Queued& q = block.calls.emplace_back();
    q.text_at = static_cast<std::uint32_t>(block.text.size());
    q.address_size = static_cast<std::uint32_t>(address.size());
    q.map_size = static_cast<std::uint32_t>(map_name.size());
    block.text.append(address).append(map_name);
    fill(q);
    wake = !outbox_->woken;
    outbox_->woken = true;
  }
  // One wake-up per batch: the task takes everything queued when the batch's delay is over.
  if (wake) tx_.send(Wake{});
}

void Recorder::sample(std::string_view address, std::uint32_t players, std::uint32_t bots,
                      std::uint32_t max_players, double ping_ms, std::int64_t at) {
  push(address, {}, [&](Queued& q) {
    q.t = at;
    q.ping = ping_ms;
    q.players = players;
    q.bots = bots;
    q.slots = max_players;
  });
}

void Recorder::map(std::string_view address, std::string_view map_name, std::int64_t at) {
  if (map_name.empty()) return;
  push(address, map_name, [&](Queued& q) {
    q.is_map = true;
    q.t = at;
  });
}

namespace {

template <typename T, typename F>
asio::awaitable<ReadResult<T>> read(qlm_core::runtime::Runtime* runtime,
                                    std::shared_ptr<StoreSlot> slot, F call) {
  if (!runtime) co_return ReadResult<T>(std::string(kNotOpen));
  auto fn = [slot = std::move(slot), call = std::move(call)]() -> ReadResult<T> {
    auto store = slot->get();
    if (!store) return std::string(kNotOpen);
    auto r = call(*store);
    if (!r) return r.error().text();
    return std::move(*r);
  };
  auto done = co_await job(runtime->blocking_pool(), std::move(fn));
  if (std::holds_alternative<Abnormal>(done)) co_return ReadResult<T>(std::string(kNotOpen));
  co_return std::get<0>(std::move(done));
}

}  // namespace

void Recorder::import_qt(std::string path, std::shared_ptr<std::atomic<bool>> cancel,
                         qlm_core::runtime::Sender<ImportEvent> events) const {
  if (!runtime_) {
    events.send(ImportFailed{kNotOpen});
    return;
  }
  auto clock = wall_seconds_ ? wall_seconds_ : std::function<std::int64_t()>(unix_now);
  asio::post(runtime_->blocking_pool(),
             [slot = store_, path = std::move(path), cancel = std::move(cancel),
              events = std::move(events), clock = std::move(clock), page = import_page_]() {
               auto store = slot->get();
               if (!store) {
                 events.send(ImportFailed{kNotOpen});
                 return;
               }
               // The first report always goes out; later ones at most every 100 ms.
               std::optional<Clock::time_point> last_sent;
               auto progress = [&](const hist::qt::ImportProgress& p) {
                 const auto now = Clock::now();
                 if (!last_sent || now - *last_sent >= std::chrono::milliseconds(100)) {
                   last_sent = now;
                   events.send(p);
                 }
                 if (page) page(p);
               };
               auto result = hist::qt::import(*store, path, clock(), cancel, progress);
               if (result)
                 events.send(*result);
               else
                 events.send(ImportFailed{result.error().reason()});
             });
}

std::int64_t Recorder::now() const {
  return wall_seconds_ ? wall_seconds_() : unix_now();
}

qlm_core::Result<hist::qt::Scan, std::string> scan_qt(const std::string& path, std::int64_t now) {
  auto scan = hist::qt::scan(path, now);
  if (!scan) return scan.error().reason();
  return *scan;
}

asio::awaitable<ReadResult<hist::Series>> Recorder::query(std::string address,
                                                          hist::Range range) const {
  auto clock = wall_seconds_ ? wall_seconds_ : std::function<std::int64_t()>(unix_now);
  auto call = [address = std::move(address), range, clock](hist::History& store) {
    return store.query(address, range, clock());
  };
  co_return co_await read<hist::Series>(runtime_, store_, std::move(call));
}

asio::awaitable<ReadResult<std::vector<hist::MapChange>>> Recorder::maps(
    std::string address, std::uint32_t limit) const {
  auto call = [address = std::move(address), limit](hist::History& store) {
    return store.maps(address, limit);
  };
  co_return co_await read<std::vector<hist::MapChange>>(runtime_, store_, std::move(call));
}

}  // namespace services::history

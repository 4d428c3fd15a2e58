#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/lookups.h"
#include "core/runtime/threads.h"

namespace qlm_core::runtime {

// The program's async runtime: an io_context run by worker threads named "qlm-io", a
// separate pool for calls that block (SQLite, keychain, hashing), a thread per network
// transfer ("qlm-http") and the host-name lookups. Nothing a remote peer can stall takes a
// thread of the blocking pool.
class Runtime {
 public:
  static constexpr int kIoThreads = 2;
  static constexpr int kBlockingThreads = 8;

  explicit Runtime(int io_threads = kIoThreads, int blocking_threads = kBlockingThreads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  // A new strand for each call: a coroutine spawned on it may race operations with `||`
  // (whose completions must not run on two threads at once) and still run in parallel with
  // every other coroutine.
  asio::any_io_executor executor() { return asio::make_strand(io_); }
  // The plain multi-threaded executor, for handlers that need no ordering.
  asio::any_io_executor io_executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return pool_; }
  Lookups& lookups() { return lookups_; }
  // Where HTTP transfers run, each on a thread of its own.
  Threads& transfers() { return transfers_; }

  // Raises the stop flag, stops the workers and joins them; pending work is abandoned.
  // Idempotent.
  void shutdown();

  // The runtime most recently constructed and still alive, if any.
  static Runtime* current();

 private:
  friend std::shared_ptr<const std::atomic<bool>> stop_flag(const Runtime* runtime);

  // Owned by the runtime itself: one ended during the process's exit (a hub kept in a static)
  // must reach no other static, which may already be gone.
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  asio::thread_pool pool_;
  Lookups lookups_;
  Threads transfers_{"qlm-http"};
  std::vector<std::thread> threads_;
  Runtime* previous_ = nullptr;
};

}  // namespace qlm_core::runtime

/*
 * Starts the io threads on construction and ends all work in a fixed order in shutdown(), which
 * the destructor runs too. Runtimes are chained through `previous_`, with g_current naming the
 * newest.
 */
#include "core/runtime/runtime.h"

#include <pthread.h>

#include <atomic>
#include <memory>

#include "core/runtime/stop.h"

namespace qlm_core::runtime {

namespace {
std::atomic<Runtime*> g_current{nullptr};
}  // namespace

std::shared_ptr<const std::atomic<bool>> stop_flag(const Runtime* runtime) {
  if (!runtime) return std::make_shared<const std::atomic<bool>>(false);
  return runtime->stopping_;
}

Runtime::Runtime(int io_threads, int blocking_threads)
    : guard_(asio::make_work_guard(io_)), pool_(static_cast<std::size_t>(blocking_threads)) {
  previous_ = g_current.exchange(this);
  for (int i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "qlm-io");
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  shutdown();
  Runtime* self = this;
  // Steps back to the previous runtime only if this one is still current; a newer one stays in
  // place.
  g_current.compare_exchange_strong(self, previous_);
}

void Runtime::shutdown() {
  stopping_->store(true);
  lookups_.stop();
  // The guard is what keeps run() from returning while there is no work.
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  pool_.stop();
  pool_.join();
  // Transfers watch the stop flag and end soon after it turned true.
  transfers_.join();
}

Runtime* Runtime::current() {
  return g_current.load();
}

}  // namespace qlm_core::runtime

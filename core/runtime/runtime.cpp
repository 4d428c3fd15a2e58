#include "core/runtime/runtime.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "core/runtime/stop.h"

namespace qlm_core::runtime {

namespace {
std::atomic<Runtime*> g_current{nullptr};

// The stop flags of the live runtimes.
std::mutex g_stop_mutex;
std::map<const Runtime*, std::shared_ptr<std::atomic<bool>>> g_stop_flags;

std::shared_ptr<std::atomic<bool>> flag_of(const Runtime* runtime) {
  std::lock_guard lock(g_stop_mutex);
  auto& flag = g_stop_flags[runtime];
  if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}
}  // namespace

std::shared_ptr<const std::atomic<bool>> stop_flag(const Runtime* runtime) {
  if (!runtime) return std::make_shared<const std::atomic<bool>>(false);
  return flag_of(runtime);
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
  {
    std::lock_guard lock(g_stop_mutex);
    g_stop_flags.erase(this);
  }
  Runtime* self = this;
  g_current.compare_exchange_strong(self, previous_);
}

void Runtime::shutdown() {
  flag_of(this)->store(true);
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  pool_.stop();
  pool_.join();
}

Runtime* Runtime::current() { return g_current.load(); }

}  // namespace qlm_core::runtime

/*
 * Keeps a process-wide list of channels by weak reference, so being listed does not keep one
 * alive, and runs each live channel's `drop` for a given context.
 */
#include "core/runtime/teardown.h"

#include <mutex>
#include <vector>

namespace qlm_core::runtime::detail {

namespace {

struct Entry {
  std::weak_ptr<void> state;
  void (*drop)(void*, const void*);
};

std::mutex g_mutex;
std::vector<Entry> g_channels;
std::size_t g_prune_at = 64;

}  // namespace

void register_channel(const std::shared_ptr<void>& state, void (*drop)(void*, const void*)) {
  std::lock_guard lock(g_mutex);
  if (g_channels.size() >= g_prune_at) {
    std::erase_if(g_channels, [](const Entry& e) { return e.state.expired(); });
    // Doubling keeps pruning rare: if 50 of 64 entries survive, the next pruning comes at 100.
    g_prune_at = std::max<std::size_t>(64, g_channels.size() * 2);
  }
  g_channels.push_back({state, drop});
}

void drop_channel_waiters(const void* context) {
  std::vector<std::pair<std::shared_ptr<void>, void (*)(void*, const void*)>> live;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& e : g_channels) {
      // The strong reference keeps the state alive until its `drop` has returned.
      if (auto s = e.state.lock()) live.emplace_back(std::move(s), e.drop);
    }
  }
  // Dropping a waiter ends its task, which may release other channels: outside the lock.
  for (auto& [state, drop] : live) drop(state.get(), context);
}

}  // namespace qlm_core::runtime::detail

/*
 * Gives each job its own thread and a slot in a list, whose nodes stay put while others come and
 * go. A finished job marks its slot, and the next run() or join() joins the thread.
 */
#include "core/runtime/threads.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace qlm_core::runtime {

Threads::Threads(std::string name) : name_(std::move(name)) {}

Threads::~Threads() {
  join();
}

bool Threads::run(UniqueFunction<void()> job) {
  std::lock_guard lock(mutex_);
  if (joined_) return false;
  reap();
  auto slot = slots_.emplace(slots_.end());
  try {
    slot->thread = std::thread([this, slot, job = std::move(job)]() mutable {
      pthread_setname_np(pthread_self(), name_.c_str());
      job();
      // Destroys what the job captured before it counts as done.
      job = {};
      std::lock_guard done(mutex_);
      slot->done = true;
    });
  } catch (const std::system_error&) {
    slots_.erase(slot);
    return false;
  }
  return true;
}

void Threads::join() {
  std::list<Slot> all;
  {
    std::lock_guard lock(mutex_);
    joined_ = true;
    all.swap(slots_);
  }
  // Joined without the lock, which each ending thread takes to mark its slot; the swap leaves
  // those slots valid.
  for (auto& slot : all) {
    if (slot.thread.joinable()) slot.thread.join();
  }
}

std::size_t Threads::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& slot : slots_) n += slot.done ? 0 : 1;
  return n;
}

void Threads::reap() {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->done) {
      it->thread.join();
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qlm_core::runtime

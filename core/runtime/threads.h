#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/runtime/unique_function.h"

namespace qlm_core::runtime {

// Runs each job on a new thread of its own, for blocking calls a remote peer can stall (HTTP
// transfers): a stalled job holds only its own thread, never one that other work waits for.
// A thread ends with its job; nothing runs while no job does.
//
//   threads.run([] { slow_download(); });
class Threads {
 public:
  explicit Threads(std::string name);
  // Joins every thread.
  ~Threads();
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Starts `job` on a new thread; false when the thread cannot be created or the threads
  // have been joined, and the job is dropped unrun.
  bool run(UniqueFunction<void()> job);
  // Refuses new jobs and waits for the running ones. Idempotent.
  void join();
  // Jobs still running.
  std::size_t running() const;

 private:
  struct Slot {
    std::thread thread;
    bool done = false;
  };
  // Joins the threads whose job has ended; the caller holds the lock.
  void reap();

  std::string name_;
  mutable std::mutex mutex_;
  std::list<Slot> slots_;
  bool joined_ = false;
};

}  // namespace qlm_core::runtime

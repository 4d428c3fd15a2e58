#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace services::update {

namespace detail {
struct CancelState {
  std::atomic<bool> value{false};
  std::mutex mutex;
  std::condition_variable changed;
};
}  // namespace detail

// The watching side of a cancel flag. A sender that goes away is not a cancel.
class CancelReceiver {
 public:
  CancelReceiver() : state_(std::make_shared<detail::CancelState>()) {}
  bool cancelled() const { return state_->value.load(); }
  // For callbacks that poll; stays valid while the receiver lives.
  const std::atomic<bool>* flag() const { return &state_->value; }
  // Waits up to `d`; true when the flag turned true (at once when it already was).
  bool wait_for(std::chrono::steady_clock::duration d) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, d, [&] { return state_->value.load(); });
  }

 private:
  friend class CancelSender;
  std::shared_ptr<detail::CancelState> state_;
};

// The owning side, kept by the update state while a run may still send events.
class CancelSender {
 public:
  explicit CancelSender(const CancelReceiver& receiver) : state_(receiver.state_) {}
  void cancel() {
    {
      std::lock_guard lock(state_->mutex);
      state_->value = true;
    }
    state_->changed.notify_all();
  }
  // Whether a receiver still watches.
  bool has_receiver() const { return state_.use_count() > 1; }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace services::update

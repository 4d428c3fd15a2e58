#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime/channel.h"

namespace qlm_core::runtime {

// Owns a group of spawned tasks. Results arrive through next() in the order the tasks
// finish; dropping the set or calling cancel() cancels every task still running. A task
// that ends by an exception (cancellation included) yields nothing. T is default-constructible.
template <typename T>
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor executor)
      : executor_(std::move(executor)), state_(std::make_shared<State>()) {
    auto [tx, rx] = make_channel<T>();
    results_ = std::move(rx);
  }
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { cancel(); }

  void spawn(asio::awaitable<T> task) {
    auto strand = fresh_strand(executor_);
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(state_->mutex);
      std::erase_if(state_->slots, [](const auto& s) { return s->finished; });
      state_->slots.push_back(std::make_shared<Slot>(strand));
      slot = state_->slots.back();
      ++state_->running;
    }
    auto sender = results_.make_sender();
    auto state = state_;
    asio::co_spawn(
        strand, std::move(task),
        asio::bind_cancellation_slot(
            slot->signal.slot(), [state, slot, sender](std::exception_ptr error, T value) mutable {
              {
                std::lock_guard lock(state->mutex);
                slot->finished = true;
                --state->running;
              }
              if (!error) sender.send(std::move(value));
            }));
  }

  // The next finished task's result; nullopt when no task is left (or when cancelled).
  asio::awaitable<std::optional<T>> next() {
    T value{};
    if (results_.try_recv(value) == TryRecv::Item) co_return std::optional<T>(std::move(value));
    if (running() == 0) co_return std::nullopt;
    co_return co_await results_.recv();
  }

  std::size_t running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }

  // Results already finished and not yet taken.
  std::size_t ready() const { return results_.size(); }

  // Drops the results already finished, for sets whose results nobody reads.
  void discard_ready() { results_.drain(); }

  void cancel() {
    std::deque<std::shared_ptr<Slot>> slots;
    {
      std::lock_guard lock(state_->mutex);
      slots.swap(state_->slots);
    }
    for (auto& slot : slots) {
      // Signals are not thread-safe: emit on the task's own strand.
      asio::dispatch(slot->strand, [slot, state = state_] {
        {
          std::lock_guard lock(state->mutex);
          if (slot->finished) return;
        }
        slot->signal.emit(asio::cancellation_type::terminal);
      });
    }
  }

 private:
  // A strand of its own for each task, straight on the io_context when there is one, so
  // tasks of a set spawned from a strand do not all queue on that strand.
  static asio::any_io_executor fresh_strand(const asio::any_io_executor& ex) {
    using IoStrand = asio::strand<asio::io_context::executor_type>;
    if (const auto* strand = ex.target<IoStrand>()) {
      return asio::make_strand(strand->get_inner_executor());
    }
    return asio::make_strand(ex);
  }

  struct Slot {
    explicit Slot(asio::any_io_executor s) : strand(std::move(s)) {}
    asio::any_io_executor strand;
    asio::cancellation_signal signal;
    bool finished = false;
  };
  struct State {
    mutable std::mutex mutex;
    std::deque<std::shared_ptr<Slot>> slots;
    std::size_t running = 0;
  };

  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
  Receiver<T> results_;
};

}  // namespace qlm_core::runtime

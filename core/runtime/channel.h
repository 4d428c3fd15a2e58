#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/runtime/unique_function.h"

namespace qlm_core::runtime {

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool ended = false;  // closed by a sender for everyone, whatever senders are left
  UniqueFunction<void(std::optional<T>)> waiter;
  std::uint64_t waiter_id = 0;
  std::uint64_t next_id = 0;
  // Waits for the last sender to go, whatever is still queued.
  UniqueFunction<void()> gone_waiter;
  std::uint64_t gone_id = 0;

  // Hands the pending waiter out while holding the lock; the caller completes it unlocked.
  UniqueFunction<void(std::optional<T>)> take_waiter() {
    auto w = std::move(waiter);
    waiter = {};
    return w;
  }
};

}  // namespace detail

template <typename T>
class Receiver;

// The sending end of an unbounded multi-producer channel. Copies count as senders; the
// channel reports closed once every sender is gone and the queue is drained.
template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) const {
    if (!state_) return false;
    UniqueFunction<void(std::optional<T>)> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->ended) return false;
      if (state_->waiter) {
        waiter = state_->take_waiter();
      } else {
        state_->queue.push_back(std::move(value));
        return true;
      }
    }
    waiter(std::optional<T>(std::move(value)));
    return true;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  // Closes the channel for every sender at once: the receiver's wait ends (nullopt once the
  // queue is drained) and later sends fail. Lets an owner stop a receiving task that itself
  // keeps a sender alive, without waiting for that task's executor to run.
  void end() const {
    if (!state_) return;
    UniqueFunction<void(std::optional<T>)> waiter;
    UniqueFunction<void()> gone;
    {
      std::lock_guard lock(state_->mutex);
      state_->ended = true;
      if (state_->queue.empty() && state_->waiter) waiter = state_->take_waiter();
      gone = std::move(state_->gone_waiter);
      state_->gone_waiter = {};
    }
    if (waiter) waiter(std::nullopt);
    if (gone) gone();
  }

  void reset() {
    if (!state_) return;
    UniqueFunction<void(std::optional<T>)> waiter;
    UniqueFunction<void()> gone;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        if (state_->queue.empty() && state_->waiter) waiter = state_->take_waiter();
        gone = std::move(state_->gone_waiter);
        state_->gone_waiter = {};
      }
    }
    if (waiter) waiter(std::nullopt);
    if (gone) gone();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

enum class TryRecv { Item, Empty, Closed };

// The receiving end (one consumer). Dropping it makes further sends fail.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // A new sender feeding this receiver (re-opens a channel whose senders were all gone).
  Sender<T> make_sender() const { return Sender<T>(state_); }

  // Waits for the next value; nullopt once the channel is closed and drained, or when the
  // waiting operation is cancelled.
  template <typename Token = asio::use_awaitable_t<>>
  auto async_recv(Token&& token = {}) {
    return asio::async_initiate<Token, void(std::optional<T>)>(
        [state = state_](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          auto slot = asio::get_associated_cancellation_slot(handler);
          auto complete = [executor, slot](auto h, std::optional<T> v) mutable {
            asio::post(executor, [h = std::move(h), v = std::move(v), slot]() mutable {
              if (slot.is_connected()) slot.clear();
              std::move(h)(std::move(v));
            });
          };
          std::unique_lock lock(state->mutex);
          if (!state->queue.empty()) {
            std::optional<T> v(std::move(state->queue.front()));
            state->queue.pop_front();
            lock.unlock();
            complete(std::move(handler), std::move(v));
            return;
          }
          if (state->senders == 0 || state->ended) {
            lock.unlock();
            complete(std::move(handler), std::nullopt);
            return;
          }
          const std::uint64_t id = ++state->next_id;
          state->waiter_id = id;
          state->waiter = [h = std::move(handler), complete](std::optional<T> v) mutable {
            complete(std::move(h), std::move(v));
          };
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
              auto st = weak.lock();
              if (!st) return;
              UniqueFunction<void(std::optional<T>)> w;
              {
                std::lock_guard guard(st->mutex);
                if (st->waiter && st->waiter_id == id) w = st->take_waiter();
              }
              if (w) w(std::nullopt);
            });
          }
        },
        token);
  }

  asio::awaitable<std::optional<T>> recv() { co_return co_await async_recv(asio::use_awaitable); }

  // Completes once every sender is gone (at once if they are), with values possibly still
  // queued, or when the waiting operation is cancelled. One such wait at a time.
  template <typename Token = asio::use_awaitable_t<>>
  auto async_wait_senders_gone(Token&& token = {}) {
    return asio::async_initiate<Token, void()>(
        [state = state_](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          auto slot = asio::get_associated_cancellation_slot(handler);
          auto complete = [executor, slot](auto h) mutable {
            asio::post(executor, [h = std::move(h), slot]() mutable {
              if (slot.is_connected()) slot.clear();
              std::move(h)();
            });
          };
          std::unique_lock lock(state->mutex);
          if (state->senders == 0 || state->ended) {
            lock.unlock();
            complete(std::move(handler));
            return;
          }
          const std::uint64_t id = ++state->next_id;
          state->gone_id = id;
          state->gone_waiter = [h = std::move(handler), complete]() mutable {
            complete(std::move(h));
          };
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
              auto st = weak.lock();
              if (!st) return;
              UniqueFunction<void()> w;
              {
                std::lock_guard guard(st->mutex);
                if (st->gone_waiter && st->gone_id == id) {
                  w = std::move(st->gone_waiter);
                  st->gone_waiter = {};
                }
              }
              if (w) w();
            });
          }
        },
        token);
  }

  TryRecv try_recv(T& out) {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return TryRecv::Item;
    }
    return state_->senders == 0 || state_->ended ? TryRecv::Closed : TryRecv::Empty;
  }

  // Takes up to max queued values without waiting.
  std::vector<T> drain(std::size_t max = SIZE_MAX) {
    std::vector<T> out;
    std::lock_guard lock(state_->mutex);
    while (!state_->queue.empty() && out.size() < max) {
      out.push_back(std::move(state_->queue.front()));
      state_->queue.pop_front();
    }
    return out;
  }

  // True once every sender is gone, even while values still wait in the queue.
  bool senders_gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 || state_->ended;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return (state_->senders == 0 || state_->ended) && state_->queue.empty();
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qlm_core::runtime

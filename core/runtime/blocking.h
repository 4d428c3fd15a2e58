#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/result.h"
#include "core/runtime/runtime.h"
#include "core/runtime/threads.h"
#include "core/runtime/unique_function.h"

namespace qlm_core::runtime {

namespace detail {

template <typename R>
struct IsResult : std::false_type {};
template <typename T, typename E>
struct IsResult<Result<T, E>> : std::true_type {
  using Error = E;
};

// The outcome of a job that threw: an error result when the job returns one, else an empty
// value. No bug in a job may end the process.
template <typename R>
R failed_job(const std::string& what) {
  if constexpr (IsResult<R>::value) {
    using E = typename IsResult<R>::Error;
    if constexpr (requires { E::unexpected(what); }) {
      return R(E::unexpected(what));
    } else if constexpr (std::is_same_v<E, Error>) {
      return R(Error::invalid_input(what));
    } else {
      return R(E{});
    }
  } else {
    return R{};
  }
}

template <typename R, typename F>
R run_job(F& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    return failed_job<R>(std::string("internal error: ") + e.what());
  } catch (...) {
    return failed_job<R>("internal error");
  }
}

template <typename R>
struct BlockingCall {
  std::mutex mutex;
  UniqueFunction<void(std::error_code, std::optional<R>)> complete;
  UniqueFunction<void(std::error_code, std::optional<R>)> take() {
    std::lock_guard lock(mutex);
    auto c = std::move(complete);
    complete = {};
    return c;
  }
};
// Hands a job to where it runs; false when it will never run.
template <typename Job>
bool submit(asio::thread_pool& pool, Job job) {
  asio::post(pool, std::move(job));
  return true;
}
template <typename Job>
bool submit(Threads& threads, Job job) {
  return threads.run(std::move(job));
}
}  // namespace detail

// Pass fn as a named local: GCC 12 miscompiles closures (and brace-initialised aggregates)
// created as temporaries inside a co_await expression.
// Runs fn on the blocking pool (or on a thread of its own from `Threads`) and resumes the
// caller on its own executor with the result. Cancelling the waiter resumes it at once with
// operation_aborted; the call itself cannot be interrupted, so it runs to its end and its
// late result is discarded. A job that throws, or that cannot be started, completes with an
// error result (an empty value when R is not a Result).
template <typename Pool, typename F>
asio::awaitable<std::invoke_result_t<F>> blocking(Pool& pool, F fn) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    co_await blocking(pool, [fn = std::move(fn)]() mutable {
      fn();
      return true;
    });
    co_return;
  } else {
    auto init = [&pool](auto handler, F f) {
      auto state = std::make_shared<detail::BlockingCall<R>>();
      auto executor = asio::get_associated_executor(handler);
      auto slot = asio::get_associated_cancellation_slot(handler);
      state->complete = [h = std::move(handler), executor, slot](std::error_code ec,
                                                                 std::optional<R> v) mutable {
        asio::post(executor, [h = std::move(h), ec, v = std::move(v), slot]() mutable {
          if (slot.is_connected()) slot.clear();
          std::move(h)(ec, std::move(v));
        });
      };
      if (slot.is_connected()) {
        slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
          if (auto st = weak.lock()) {
            if (auto c = st->take()) c(asio::error::operation_aborted, std::nullopt);
          }
        });
      }
      const bool started = detail::submit(pool, [state, f = std::move(f)]() mutable {
        std::optional<R> value(detail::run_job<R>(f));
        if (auto c = state->take()) c({}, std::move(value));
      });
      if (!started) {
        if (auto c = state->take()) {
          c({}, std::optional<R>(detail::failed_job<R>("could not start a thread")));
        }
      }
    };
    auto value = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                               void(std::error_code, std::optional<R>)>(
        init, asio::use_awaitable, std::move(fn));
    co_return std::move(*value);
  }
}

// The same on the current runtime's blocking pool.
template <typename F>
asio::awaitable<std::invoke_result_t<F>> blocking(F fn) {
  return blocking(Runtime::current()->blocking_pool(), std::move(fn));
}

// The same on a thread of its own, for a call a remote peer can stall (an HTTP transfer).
template <typename F>
asio::awaitable<std::invoke_result_t<F>> transfer(F fn) {
  return blocking(Runtime::current()->transfers(), std::move(fn));
}

}  // namespace qlm_core::runtime

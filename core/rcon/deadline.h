#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>

#include "core/runtime/timeout.h"

namespace qlm_core::rcon {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
using Deadline = Clock::time_point;

// Runs op until the deadline; nullopt when the deadline passed first (or had already
// passed, in which case op is not started). op must report failures as values: the race
// only ends early on a successful completion.
template <typename T>
asio::awaitable<std::optional<T>> until(Deadline deadline, asio::awaitable<T> op) {
  const auto left = deadline - Clock::now();
  if (left <= Duration::zero()) co_return std::nullopt;
  co_return co_await runtime::with_timeout(std::move(op), left);
}

}  // namespace qlm_core::rcon

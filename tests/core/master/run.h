#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime/runtime.h"

namespace master_test {

// Runs one awaitable on the given runtime and waits for its value.
template <typename T>
T run(qlm_core::runtime::Runtime& rt, asio::awaitable<T> op) {
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

}  // namespace master_test

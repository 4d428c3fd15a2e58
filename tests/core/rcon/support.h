#pragma once

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <string>

#include "core/rcon/connection.h"
#include "core/resolve.h"
#include "core/runtime/runtime.h"

namespace rcon_test {

using namespace std::chrono_literals;

// Runs one task to its end on a strand of the runtime.
template <typename T>
T run(qlm_core::runtime::Runtime& rt, asio::awaitable<T> task) {
  return asio::co_spawn(asio::make_strand(rt.executor()), std::move(task), asio::use_future).get();
}

inline asio::ip::udp::endpoint endpoint(const std::string& text) {
  return *qlm_core::parse_socket_address(text);
}

}  // namespace rcon_test

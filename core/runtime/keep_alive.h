#pragma once

#include <asio/awaitable.hpp>
#include <memory>

namespace qlm_core::runtime {

// Runs `op` with `owner` held until it ends: work started from an object that its caller
// may drop first (a detached round of a list's source) keeps what it uses alive.
inline asio::awaitable<void> keeping(std::shared_ptr<const void> owner, asio::awaitable<void> op) {
  co_await std::move(op);
  owner.reset();
}

}  // namespace qlm_core::runtime

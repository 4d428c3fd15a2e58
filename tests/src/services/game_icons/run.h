#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime/runtime.h"

namespace icons_test {

template <typename T>
T run(qlm_core::runtime::Runtime& rt, asio::awaitable<T> op) {
  // Blocks the calling thread; get rethrows whatever the coroutine threw.
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

// A JPEG-looking body of n bytes.
inline std::string jpeg(std::size_t n) {
  // Below 3 bytes there is no room for the signature.
  std::string bytes(n, 'x');
  if (n >= 3) bytes.replace(0, 3, "\xFF\xD8\xFF");
  return bytes;
}

inline std::string hash_of(char c) {
  return std::string(40, c);
}

}  // namespace icons_test

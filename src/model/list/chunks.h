#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace model::list {

// Below this many items the work stays on the calling thread: threads would cost more.
inline constexpr std::size_t kParallelFrom = 4096;

// How many threads for_each_chunk uses for n items.
inline unsigned chunk_threads(std::size_t n) {
  if (n < kParallelFrom) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Calls fn(begin, end) over [0, n) in fixed contiguous chunks, one per thread, the first on
// the calling thread. fn must touch only the items of its own chunk, so the result is the
// same as one sequential pass.
template <typename Fn>
void for_each_chunk(std::size_t n, Fn&& fn) {
  const unsigned threads = chunk_threads(n);
  if (threads <= 1) {
    if (n > 0) fn(std::size_t{0}, n);
    return;
  }
  const std::size_t chunk = (n + threads - 1) / threads;
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(n, t * chunk);
    const std::size_t end = std::min(n, begin + chunk);
    if (begin < end) workers.emplace_back([&fn, begin, end] { fn(begin, end); });
  }
  fn(std::size_t{0}, std::min(n, chunk));
  for (auto& worker : workers) worker.join();
}

}  // namespace model::list

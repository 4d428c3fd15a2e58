// The strict JSON reader on the largest bodies it meets: one object of short keys filling
// the 4 MiB master-list cap. Target: under 100 ms.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/json/strict.h"

int main() {
  constexpr std::size_t kCap = 4 * 1024 * 1024;
  std::string body = "{";
  std::size_t keys = 0;
  while (body.size() < kCap - 32) {
    body += fmt::format(R"({}"k{}":0)", keys ? "," : "", keys);
    ++keys;
  }
  body += "}";
  auto best = std::chrono::nanoseconds::max();
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto doc = qlm_core::json::parse(body);
    auto took = std::chrono::steady_clock::now() - start;
    if (!doc || doc->size() != keys) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
  }
  std::printf("strict JSON object, %zu keys in %.1f MiB: %.1f ms (target < 100 ms)\n", keys,
              static_cast<double>(body.size()) / (1024.0 * 1024.0),
              std::chrono::duration<double, std::milli>(best).count());
  return 0;
}

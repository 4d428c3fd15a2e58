#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "services/traceroute/trace.h"

namespace traceroute_test {

namespace tr = services::traceroute;

// Every event until the channel closes or `limit` passes.
inline std::vector<tr::Event> collect(qlm_core::runtime::Receiver<tr::Event>& rx,
                                      std::chrono::milliseconds limit) {
  std::vector<tr::Event> out;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    tr::Event e;
    const auto got = rx.try_recv(e);
    if (got == qlm_core::runtime::TryRecv::Closed) break;
    if (got == qlm_core::runtime::TryRecv::Item) {
      out.push_back(std::move(e));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return out;
}

// Unprivileged ICMP for this process's group in its network namespace; false when the
// kernel does not let us widen the range.
inline bool allow_ping_sockets() {
  std::ofstream f("/proc/sys/net/ipv4/ping_group_range");
  if (!f) return false;
  const auto gid = std::to_string(::getegid());
  f << gid << " " << gid << "\n";
  f.flush();
  return static_cast<bool>(f);
}

}  // namespace traceroute_test

#pragma once

// The fetch of one master's server list: its HTTP list URLs in order, then its UDP
// addresses in order, until one gives a list.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/master/http_list.h"
#include "core/master/udp.h"
#include "sources/masters/book.h"

namespace sources::masters {

inline constexpr std::uint64_t kListMaxBody = 4194304;

// The time limits of one fetch; tests shorten them.
struct FetchLimits {
  std::chrono::milliseconds http{10000};        // per URL
  std::chrono::milliseconds first_reply{5000};  // per UDP address, resolution included
  std::chrono::milliseconds query{60000};       // per UDP address, from the bound socket
  qlm_core::master::UdpTimings udp;             // resend and drain waits
};

// Called by the UDP query with every server found so far, after each page that added some.
using ProgressFn = std::function<void(std::vector<MasterServer>)>;

// The list, how it was obtained and a note on endpoints that failed before or a list cut
// short; or one error text for the whole master ("no address" without endpoints).
asio::awaitable<FetchResult> fetch_master(std::vector<std::string> http,
                                          std::vector<std::string> udp,
                                          std::vector<std::uint32_t> games, ProgressFn progress,
                                          std::uint8_t region, FetchLimits limits = {});

// One HTTP list entry as a listed server: texts trimmed and cleaned, blanks absent.
MasterServer to_server(qlm_core::master::MasterEntry entry);

}  // namespace sources::masters

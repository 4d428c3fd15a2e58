#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.h"

namespace qlm_core::master {

using Endpoint = asio::ip::udp::endpoint;

inline constexpr std::size_t kMaxPages = 64;
inline constexpr std::size_t kMaxServers = 16384;
inline constexpr int kSendsPerPage = 3;
inline constexpr std::size_t kReplyBuffer = 2048;

// The result of one master query.
struct UdpList {
  std::vector<Endpoint> servers;  // distinct, non-zero ports, first-seen order, at most 16384
  std::chrono::steady_clock::duration first_reply{};  // socket bound → first accepted reply
  bool complete = false;  // the master reached the end of its list below the cap
};

// The waits of the exchange; tests shorten them.
struct UdpTimings {
  std::chrono::steady_clock::duration resend = std::chrono::seconds(1);
  std::chrono::steady_clock::duration drain = std::chrono::milliseconds(300);
};

// Called with the whole list gathered so far (at most 16384) after each page that added to it.
using UdpProgress = std::function<void(std::span<const Endpoint>)>;

// Appends, in page order, each address with a non-zero port not seen yet.
void add_entries(std::span<const Endpoint> page, std::unordered_set<Endpoint>& seen,
                 std::vector<Endpoint>& list);

// The length of the next datagram from master (address, port; for IPv6 also flow label and
// scope), nothing once the deadline passes, or a network error. Other senders are ignored.
asio::awaitable<Result<std::optional<std::size_t>>> recv_reply(
    asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
    std::chrono::steady_clock::time_point deadline, const Endpoint& master);

// The datagram I/O of one master exchange; tests put failures at any step.
class MasterTransport {
 public:
  virtual ~MasterTransport() = default;
  // False when the deadline passed before the request could be sent.
  virtual asio::awaitable<Result<bool>> send(std::span<const std::uint8_t> request,
                                             std::chrono::steady_clock::time_point deadline) = 0;
  // As recv_reply: a datagram's length, nothing at the deadline, or an error.
  virtual asio::awaitable<Result<std::optional<std::size_t>>> receive(
      std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point deadline) = 0;
};

// The page loop and drain of query_udp over a transport, t0 being when it became ready.
asio::awaitable<Result<UdpList>> exchange(MasterTransport& transport, std::uint8_t region,
                                          const std::string& filter,
                                          std::chrono::steady_clock::time_point t0,
                                          std::chrono::steady_clock::time_point first_deadline,
                                          std::chrono::steady_clock::time_point list_deadline,
                                          const UdpProgress& progress, UdpTimings timings);

// "\gamedir\{folder}" for the first app id of a master's game list, or empty.
std::string gamedir_filter(std::span<const std::uint32_t> app_ids);

// Pages through one master's list. The answer time-out bounds resolution and the first
// accepted reply; the list time-out bounds the whole exchange from the bound socket. A failed
// send or receive fails the address at any page; a deadline that passes after an accepted
// page ends with the list so far, marked incomplete.
asio::awaitable<Result<UdpList>> query_udp(std::string address, std::uint8_t region,
                                           std::string filter,
                                           std::chrono::steady_clock::duration answer_timeout,
                                           std::chrono::steady_clock::duration list_timeout,
                                           UdpProgress progress = {}, UdpTimings timings = {});

}  // namespace qlm_core::master

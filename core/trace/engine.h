#pragma once

#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

// The probing side of a traceroute: ICMP echo requests with a growing TTL on an
// unprivileged ICMP socket (SOCK_DGRAM/IPPROTO_ICMP, allowed by the kernel's
// net.ipv4.ping_group_range), with the routers' answers read from the socket's error queue.
namespace qlm_core::trace {

struct Config {
  asio::ip::address target;
  std::size_t packet_size = 84;  // the whole IP packet
  std::uint8_t first_ttl = 1;
  std::uint8_t max_ttl = 30;
  std::size_t max_inflight = 24;
  std::uint16_t initial_sequence = 33434;
  std::uint16_t trace_identifier = 1;
  std::chrono::milliseconds read_timeout{10};
  std::chrono::milliseconds tcp_connect_timeout{1000};  // kept for TCP probes; ICMP ignores it
  std::chrono::milliseconds grace{100};  // after the target answered, before a round may end
  std::chrono::milliseconds min_round{500};
  std::chrono::milliseconds max_round{1000};
  std::optional<std::uint64_t> max_rounds;
  std::size_t max_samples = 256;
  std::size_t max_flows = 64;  // one ICMP flow is ever used
};

// One TTL of the route as probed so far. Times in milliseconds.
struct Hop {
  std::uint8_t ttl = 0;
  std::vector<asio::ip::address> addrs;  // in the order they first answered
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::optional<double> last, best, worst;
  double total = 0;             // sum of the round-trip times
  double mean = 0;              // running mean (Welford)
  double m2 = 0;                // running sum of squared deviations from the mean, ms²
  std::vector<double> samples;  // the newest max_samples times, oldest first
};

struct State {
  std::vector<Hop> hops;    // in TTL order, up to the target (or the last TTL that answered)
  std::uint64_t round = 0;  // rounds started so far
  std::optional<std::string> error;
};

// How the probing thread ended.
struct End {
  enum class Kind { Success, Error, Panic } kind = Kind::Success;
  std::string text;
};

// The ICMP packet of one probe: an echo request (type 8, or 128 for IPv6) with this
// identifier and sequence and `payload` bytes after the 8-byte header; the IPv4 checksum is
// filled in (the kernel fills in the IPv6 one).
std::vector<std::uint8_t> echo_request(bool v6, std::uint16_t id, std::uint16_t seq,
                                       std::size_t payload);
// The type, identifier and sequence of an ICMP echo header at the start of `bytes`.
struct EchoHeader {
  std::uint8_t type = 0;
  std::uint16_t id = 0;
  std::uint16_t seq = 0;
};
std::optional<EchoHeader> read_echo(const std::uint8_t* bytes, std::size_t size);
// The payload bytes of an echo request of `packet_size` bytes in all (IP header included).
std::size_t payload_size(bool v6, std::size_t packet_size);

class Engine {
 public:
  // Opens the ICMP socket; fails when the kernel refuses unprivileged ICMP.
  static Result<std::unique_ptr<Engine>> build(Config config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the probing thread; false when it cannot be created.
  bool start();
  // Asks the probing thread to end; it checks between probes and rounds.
  void stop() { stop_ = true; }
  bool finished() const { return finished_; }
  // Waits for the probing thread and returns how it ended.
  End join();
  State snapshot() const;

 private:
  struct Impl;
  explicit Engine(std::unique_ptr<Impl> impl);
  void run();

  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace qlm_core::trace

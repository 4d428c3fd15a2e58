#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/logs/shared.h"

namespace qlm_core::logs::listener {

using MonoClock = std::chrono::steady_clock;

// The token bucket of one sender IP.
struct Bucket {
  double tokens = 0;
  MonoClock::time_point last;
};

// The per-datagram work of the receive task: filter, secret, rate limit, framing, parsing
// and queueing. Owns the bucket and last-map tables; used by one task only. Time is passed
// in, so the caller decides the clock.
class DatagramHandler {
 public:
  static constexpr std::size_t kMaxDatagram = 4096;
  static constexpr std::size_t kMaxLastMaps = 4095;

  DatagramHandler(std::shared_ptr<Shared> shared, std::uint32_t rate, std::uint32_t burst,
                  MonoClock::time_point start,
                  MonoClock::duration prune_every = std::chrono::seconds(60));

  // Drops the buckets of IPs the filter no longer allows, at most once per prune_every.
  void maybe_prune(MonoClock::time_point now);
  // Handles one received datagram from sender (canonical form) that arrived at now.
  void handle_datagram(std::string_view bytes, const asio::ip::udp::endpoint& sender,
                       MonoClock::time_point now);

  std::size_t bucket_count() const { return buckets_.size(); }

 private:
  bool take_token(const asio::ip::address& ip, MonoClock::time_point now);
  void queue_line(std::string_view piece, const std::string& key,
                  const asio::ip::udp::endpoint& sender,
                  std::chrono::system_clock::time_point received);

  std::shared_ptr<Shared> shared_;
  double rate_;
  double burst_;
  MonoClock::duration prune_every_;
  MonoClock::time_point last_prune_;
  std::unordered_map<asio::ip::address, Bucket> buckets_;
  std::unordered_map<std::string, std::string> last_map_;
};

}  // namespace qlm_core::logs::listener

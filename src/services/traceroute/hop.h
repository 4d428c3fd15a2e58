#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace services::traceroute {

// One line of the system traceroute's output: its hop number, its first address and one
// time per probe (none for a "*").
struct ParsedLine {
  std::vector<std::optional<float>> probes;
  std::optional<asio::ip::address> addr;
  std::uint8_t ttl = 0;
  bool operator==(const ParsedLine&) const = default;
};

// One hop of the route. Times in milliseconds; all absent without a reply, stddev also with
// one. The loss is never stored: (sent - received) * 100 / sent, 0 when nothing was sent.
struct HopStats {
  std::optional<double> last;
  std::optional<double> avg;
  std::optional<double> best;
  std::optional<double> worst;
  std::optional<double> stddev;
  std::optional<std::string> host;
  std::optional<std::pair<std::string, std::string>> asn;  // number without "AS", name
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::optional<asio::ip::address> addr;
  std::uint8_t ttl = 0;

  // The statistics of one line of the system tool (population standard deviation).
  static HopStats from_probes(const ParsedLine& line);
  double loss() const;
  bool operator==(const HopStats&) const = default;
};

}  // namespace services::traceroute

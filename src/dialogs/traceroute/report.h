#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/traceroute/colours.h"
#include "services/traceroute/hop.h"

// What the user reads of a traceroute run: the status line with its verdict, and the plain
// text report. Pure functions of the run's state.
namespace dialogs::traceroute {

struct Phase {
  enum class Kind { LookingUp, Tracing, Done, Failed };
  Kind kind = Kind::LookingUp;
  std::string text;  // Failed only
  static Phase failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const Phase&) const = default;
};

struct HopRow {
  services::traceroute::HopStats stats;
  std::optional<std::string> country_code;
};

// The dialog's fields these texts read.
struct Run {
  std::string address;
  std::string name;
  Phase phase;
  std::vector<HopRow> hops;
  std::uint64_t round = 0;
  std::uint64_t rounds = 30;
  std::uint8_t max_hops = 30;
  std::optional<asio::ip::address> resolved;
  std::optional<bool> basic;
};

struct Status {
  std::string text;
  colours::Colour colour = colours::kNeutral;
  bool operator==(const Status&) const = default;
};

Status status_text(const Run& run);
// Hop numbers of the rows that have an address, sent something and lost some.
std::vector<std::string> lossy_hops(const std::vector<HopRow>& rows);
std::string report_text(const Run& run, const std::string& version);
// "name (address)", the address alone, or "???".
std::string host_text(const services::traceroute::HopStats& hop);

// Private, loopback and link-local ranges (no AS is expected for them).
bool is_private(const asio::ip::address& address);
// The last row, when it answered from the resolved address.
const HopRow* target_row(const Run& run);
// The colour of an average time.
colours::Colour avg_colour(std::optional<double> avg);

}  // namespace dialogs::traceroute

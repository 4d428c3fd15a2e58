#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trace/resolver.h"
#include "services/traceroute/hop.h"

// The system traceroute as a fallback: how it is run and how its lines are read; and the AS
// texts of the engine's lookups.
namespace services::traceroute {

struct Command {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Command&) const = default;
};

// "/usr/sbin/traceroute" (or traceroute6) -n -q 2 -w 1 -m <max hops> <target>.
Command command(const asio::ip::address& target, std::uint8_t max_hops);

// A hop line ("3  198.18.2.1  1.234 ms *"); nullopt for headings and anything else.
std::optional<ParsedLine> parse_line(std::string_view line);

// The AS number and name of a lookup's record; nullopt without a usable number.
std::optional<std::pair<std::string, std::string>> as_info(const qlm_core::trace::AsRecord& record);
// "HANDLE - Company, Inc., US" → "Company, Inc.".
std::string as_name(std::string_view text);

}  // namespace services::traceroute

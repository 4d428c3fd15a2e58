#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state/logs/types.h"

// Where a game server is told to send its log, and the console commands that say so.
namespace state::logs {

enum class TargetKind : std::uint8_t { Loopback = 0, Lan, Upnp, Manual };

struct LogTarget {
  std::uint32_t ip = 0;  // IPv4, host order
  std::uint16_t port = 0;
  TargetKind kind = TargetKind::Manual;

  std::string ip_text() const;
  bool operator==(const LogTarget&) const = default;
};

inline constexpr const char* kStartFirst = "Start the listener first";
inline constexpr const char* kNoLan = "No LAN address found";
inline constexpr const char* kPublicUnknown =
    "Public IP unknown: enable UPnP or enter your public IP";

// The host of "host:port": the text before the last colon when only digits follow it.
std::string_view split_host(std::string_view address);
// A dotted quad without leading zeros as a number; none for anything else.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
// "localhost" or a dotted-quad literal in 127.0.0.0/8; never a name that merely begins
// with "127.".
bool is_loopback_host(std::string_view host);
// A dotted-quad literal in a range whose servers reach this machine by its LAN address.
bool is_private_host(std::string_view host);

// The target for a server's address, or the error text that says why there is none.
std::variant<LogTarget, std::string> log_target(std::string_view address,
                                                const std::optional<StartInfo>& start,
                                                std::string_view public_ip);

// "log on", then logaddress_add (Source "a.b.c.d:p", GoldSrc "a.b.c.d p").
std::vector<std::string> get_log_commands(bool source, std::uint32_t ip, std::uint16_t port);
std::vector<std::string> del_log_commands(bool source, std::uint32_t ip, std::uint16_t port);

}  // namespace state::logs

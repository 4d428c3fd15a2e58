/*
 * Works out which IPv4 address and port a game server should send its log to, and words the
 * console commands that add or remove that destination. log_target cuts the port off the server's
 * address, sorts the host into loopback, private or public, and answers with a target or an error
 * text. The parsing helpers feed that choice and resolve no names, so any host name but localhost
 * is treated as public. Results depend on the arguments alone; no state is kept between calls.
 */
#include "state/logs/target.h"

#include <fmt/format.h>

#include "persist/logs/log_prefs.h"

namespace state::logs {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// An IPv6 address counts as absent, because a target stores its address as one 32-bit IPv4 number.
std::optional<std::uint32_t> v4(const std::optional<asio::ip::address>& ip) {
  if (!ip || !ip->is_v4()) return std::nullopt;
  return ip->to_v4().to_uint();
}

std::string address_port(bool source, std::string_view word, std::uint32_t ip, std::uint16_t port) {
  const auto text = LogTarget{ip, port, TargetKind::Manual}.ip_text();
  return source ? fmt::format("{} {}:{}", word, text, port)
                : fmt::format("{} {} {}", word, text, port);
}

}  // namespace

std::string LogTarget::ip_text() const {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

std::string_view split_host(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return address;
  for (char c : address.substr(colon + 1)) {
    if (c < '0' || c > '9') return address;
  }
  return address.substr(0, colon);
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  if (!persist::logs::is_ipv4(text)) return std::nullopt;
  std::uint32_t ip = 0;
  std::uint32_t part = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The standard reading refuses leading zeros (they once meant octal).
    const bool part_start = i == 0 || text[i - 1] == '.';
    if (part_start && c == '0' && i + 1 < text.size() && text[i + 1] != '.') return std::nullopt;
    if (c == '.') {
      ip = (ip << 8) | part;
      part = 0;
    } else {
      part = part * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  return (ip << 8) | part;
}

bool is_loopback_host(std::string_view host) {
  if (ascii_iequals(host, "localhost")) return true;
  const auto ip = parse_ipv4(host);
  return ip && (*ip >> 24) == 127;
}

bool is_private_host(std::string_view host) {
  const auto ip = parse_ipv4(host);
  if (!ip) return false;
  const std::uint32_t a = *ip >> 24, b = (*ip >> 16) & 0xFF;
  return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
         (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

std::variant<LogTarget, std::string> log_target(std::string_view address,
                                                const std::optional<StartInfo>& start,
                                                std::string_view public_ip) {
  if (!start) return std::string(kStartFirst);
  const auto host = split_host(address);
  // Loopback has to be tested first, since is_private_host also accepts 127.x.x.x and would answer
  // with the LAN address.
  if (is_loopback_host(host)) return LogTarget{0x7F000001, start->local_port, TargetKind::Loopback};
  if (is_private_host(host)) {
    if (auto lan = v4(start->lan)) return LogTarget{*lan, start->local_port, TargetKind::Lan};
    return std::string(kNoLan);
  }
  // Only public servers come in through the gateway, so only they need the mapped port; the cases
  // above use the bound one.
  const std::uint16_t port = start->mapped ? start->external_port : start->local_port;
  // A manual address wins over the one UPnP reported; text that does not parse falls through to
  // UPnP.
  if (auto manual = parse_ipv4(public_ip)) return LogTarget{*manual, port, TargetKind::Manual};
  if (auto upnp = v4(start->public_ip)) return LogTarget{*upnp, port, TargetKind::Upnp};
  return std::string(kPublicUnknown);
}

std::vector<std::string> get_log_commands(bool source, std::uint32_t ip, std::uint16_t port) {
  return {"log on", address_port(source, "logaddress_add", ip, port)};
}

// Removes this one destination and leaves logging itself switched on.
std::vector<std::string> del_log_commands(bool source, std::uint32_t ip, std::uint16_t port) {
  return {address_port(source, "logaddress_del", ip, port)};
}

}  // namespace state::logs

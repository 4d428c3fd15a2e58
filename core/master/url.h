#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlm_core::master {

// The parts of an absolute http or https address that decide where a request goes.
struct Url {
  std::string scheme;      // lower case
  std::string host;        // ASCII lower case; an IPv6 literal in brackets
  std::uint16_t port = 0;  // the explicit port, else the scheme's default
  bool user_info = false;  // a user name or a password is present
};

// Parses an absolute URL; nullopt when it does not parse, has another scheme or no host.
std::optional<Url> parse_url(std::string_view text);

// "localhost" in any letter case, an IPv4 address whose first octet is 127, or ::1 (with or
// without brackets).
bool is_loopback_host(std::string_view host);

}  // namespace qlm_core::master

#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace model::server {

// The port a bare host gets.
inline constexpr unsigned kDefaultPort = 27015;

// The error texts of parse_address; every dialog that takes an address shows them as they are.
inline constexpr std::string_view kEnterAddress = "Enter an address";
inline constexpr std::string_view kNoSpaces = "Address must not contain spaces";
inline constexpr std::string_view kUseHostPort = "Use host:port or ip:port";
inline constexpr std::string_view kPortRange = "Port must be 1-65535";
inline constexpr std::string_view kInvalidHost = "Invalid host";

// One of the five texts above.
struct AddressError {
  std::string_view text;
  bool operator==(const AddressError&) const = default;
};

// Turns a typed, pasted or imported address into canonical "host:port" (lower-case host,
// decimal port without leading zeros), or gives one of the five error texts above.
qlm_core::Result<std::string, AddressError> parse_address(std::string_view text);

}  // namespace model::server

#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core {

// A literal socket address ("192.0.2.7:27015", "[2001:db8::1]:27015"), or nullopt.
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// "host:port" to one socket address: a literal is returned unchanged without a lookup,
// otherwise the first address the system resolver gives (on the blocking pool), whatever
// its family. Failures are invalid input naming the address text.
asio::awaitable<Result<asio::ip::udp::endpoint>> resolve(std::string text);

// The blocking lookup behind resolve(), for callers already on the blocking pool.
Result<asio::ip::udp::endpoint> resolve_blocking(const std::string& text);

}  // namespace qlm_core

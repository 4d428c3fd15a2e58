#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core {

// A literal socket address ("192.0.2.7:27015", "[2001:db8::1]:27015"), or nullopt.
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// "host:port" to one socket address: a literal is returned unchanged without a lookup,
// otherwise the first address the runtime's lookups give, whatever its family. A faulty
// address text is invalid input naming it; a failed lookup is a network error "could not
// find {host}: {reason}" (invalid input when the name does not exist). It ends by the
// lookups' own limit.
asio::awaitable<Result<asio::ip::udp::endpoint>> resolve(std::string text);

// The same through the system resolver, blocking the calling thread: for command-line
// tools, never for the runtime's threads.
Result<asio::ip::udp::endpoint> resolve_blocking(const std::string& text);

// resolve() limited in time; nullopt when the limit passed first. Lookups start at once, so
// the limit is the lookup's own.
asio::awaitable<std::optional<Result<asio::ip::udp::endpoint>>> resolve_within(
    std::string text, std::chrono::steady_clock::duration limit);

}  // namespace qlm_core

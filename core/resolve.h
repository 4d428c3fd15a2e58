#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <functional>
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

using BlockingResolver = std::function<Result<asio::ip::udp::endpoint>(const std::string&)>;

// resolve() limited in time, the limit starting when the lookup starts on the blocking pool
// rather than while it waits there for a thread: lookups queued behind many others are
// tried, not dropped untried. nullopt when the limit passed first. `lookup` replaces the
// system resolver in tests.
asio::awaitable<std::optional<Result<asio::ip::udp::endpoint>>> resolve_within(
    std::string text, std::chrono::steady_clock::duration limit,
    BlockingResolver lookup = resolve_blocking);

}  // namespace qlm_core

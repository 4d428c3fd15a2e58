/*
 * Turns "host:port" text into a UDP endpoint, either by a blocking call or in a coroutine. Both
 * try the text as a literal address first and split it for a name lookup only when that fails. The
 * coroutine receives its answer through a channel fed by the lookup's callback, and the timed form
 * wraps that coroutine in a timeout. Bad text and failed lookups come back as error results.
 */
#include "core/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"

namespace qlm_core {

namespace {

// Five digits give at most 99999, which cannot overflow unsigned; the range check then rejects
// 65536 and up. Comparing the end pointer refuses trailing text such as "80x". Port 0 is accepted.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    // In "[::1]:80" the pair is found at index 4, so the host is "::1" and the port text "80".
    auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    std::error_code ec;
    auto addr = asio::ip::make_address_v6(std::string(host), ec);
    auto p = parse_port(port);
    if (ec || !p) return std::nullopt;
    return asio::ip::udp::endpoint(addr, *p);
  }
  // Without brackets only IPv4 passes: "::1" splits into host ":" and port "1", and that host does
  // not parse.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  std::error_code ec;
  auto addr = asio::ip::make_address_v4(std::string(host), ec);
  auto p = parse_port(port);
  if (ec || !p) return std::nullopt;
  return asio::ip::udp::endpoint(addr, *p);
}

namespace {

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// "host:port" or "[host]:port"; the address text's faults are invalid input.
Result<HostPort> split_host_port(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    return Error::invalid_input(text + ": invalid socket address");
  }
  std::string host = text.substr(0, colon);
  // The brackets only separate host from port, so the lookup gets the bare host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto port = parse_port(std::string_view(text).substr(colon + 1));
  if (!port) return Error::invalid_input(text + ": invalid port value");
  return HostPort{std::move(host), *port};
}

}  // namespace

Result<asio::ip::udp::endpoint> resolve_blocking(const std::string& text) {
  if (auto literal = parse_socket_address(text)) return *literal;
  auto split = split_host_port(text);
  if (!split) return std::move(split).error();
  const auto& host = split->host;
  const auto port = std::to_string(split->port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc == EAI_NONAME)
    return Error::invalid_input(runtime::lookup_failed(host, "no such host name"));
  if (rc != 0) return Error::network(runtime::lookup_failed(host, "name lookup failed"));
  std::optional<asio::ip::udp::endpoint> first;
  for (auto* ai = found; ai && !first; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) {
      asio::ip::udp::endpoint ep;
      // Copies the whole socket address, so family, address and port arrive together. The list may
      // be freed only after this copy.
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      first = ep;
    }
  }
  freeaddrinfo(found);
  if (!first) return Error::network(runtime::lookup_failed(host, "no address found"));
  return *first;
}

asio::awaitable<Result<asio::ip::udp::endpoint>> resolve(std::string text) {
  if (auto literal = parse_socket_address(text)) co_return *literal;
  auto split = split_host_port(text);
  if (!split) co_return std::move(split).error();
  using Addresses = runtime::Lookups::Addresses;
  // The callback takes over the only sender. If it is destroyed without being called, the channel
  // closes and recv gives nullopt, reported below as a stopped lookup. An answer that comes before
  // recv waits in the queue.
  auto [tx, rx] = runtime::make_channel<Addresses>();
  // Named, not a temporary: GCC 12 miscompiles closures created inside co_await.
  auto done = [tx = std::move(tx)](Addresses found) { tx.send(std::move(found)); };
  runtime::Runtime::current()->lookups().lookup(split->host, std::move(done));
  auto found = co_await rx.recv();
  if (!found) co_return Error::network(runtime::lookup_failed(split->host, "name lookup stopped"));
  if (!*found) co_return std::move(*found).error();
  // The lookup was given only the host, so the port from the text is joined here. front() relies
  // on a successful lookup holding at least one address.
  co_return asio::ip::udp::endpoint(found->value().front(), split->port);
}

asio::awaitable<std::optional<Result<asio::ip::udp::endpoint>>> resolve_within(
    std::string text, std::chrono::steady_clock::duration limit) {
  auto op = resolve(std::move(text));
  co_return co_await runtime::with_timeout(std::move(op), limit);
}

}  // namespace qlm_core

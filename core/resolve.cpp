#include "core/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include <asio/post.hpp>

#include "core/runtime/blocking.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"

namespace qlm_core {

namespace {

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

Result<asio::ip::udp::endpoint> resolve_blocking(const std::string& text) {
  if (auto literal = parse_socket_address(text)) return *literal;
  auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    return Error::invalid_input(text + ": invalid socket address");
  }
  std::string host = text.substr(0, colon);
  std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!parse_port(port)) return Error::invalid_input(text + ": invalid port value");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    return Error::invalid_input(text + ": " +
                                (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
  }
  std::optional<asio::ip::udp::endpoint> first;
  for (auto* ai = found; ai && !first; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) {
      asio::ip::udp::endpoint ep;
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      first = ep;
    }
  }
  freeaddrinfo(found);
  if (!first) return Error::invalid_input(text + ": no address found");
  return *first;
}

asio::awaitable<std::optional<Result<asio::ip::udp::endpoint>>> resolve_within(
    std::string text, std::chrono::steady_clock::duration limit, BlockingResolver lookup) {
  using Answer = Result<asio::ip::udp::endpoint>;
  if (auto literal = parse_socket_address(text)) co_return Answer(*literal);
  // The job says when it starts (an empty message), then gives its answer.
  auto [tx, rx] = runtime::make_channel<std::optional<Answer>>();
  auto job = [tx = std::move(tx), text = std::move(text), lookup = std::move(lookup)] {
    // Nobody waits any more: the lookup is skipped.
    if (!tx.send(std::nullopt)) return;
    tx.send(lookup(text));
  };
  asio::post(runtime::Runtime::current()->blocking_pool(), std::move(job));
  if (!co_await rx.recv()) co_return std::nullopt;
  auto answer = co_await runtime::with_timeout(rx.recv(), limit);
  if (!answer || !*answer || !**answer) co_return std::nullopt;
  co_return std::move(***answer);
}

asio::awaitable<Result<asio::ip::udp::endpoint>> resolve(std::string text) {
  if (auto literal = parse_socket_address(text)) co_return *literal;
  // Named, not a temporary: GCC 12 miscompiles closures created inside co_await.
  auto lookup = [text = std::move(text)] { return resolve_blocking(text); };
  co_return co_await runtime::blocking(std::move(lookup));
}

}  // namespace qlm_core

/*
 * Plays a UDP master server on loopback, with one thread running an asio context. A receive
 * coroutine parses and records each query, asks the current handler for a reply and spawns a
 * second coroutine to send it. The handler and the recorded queries are shared with the test's
 * thread under a mutex. The paging handler that serve() installs is built on the same hook tests
 * can use directly.
 */
#include "fakes/udp_master.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <thread>

namespace fakes {

namespace {

using asio::ip::udp;
// Errors come back as values instead of exceptions, so a failed send or receive does not end the
// coroutine.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Reads the region from the second byte, then a zero-terminated seed and filter. The first byte is
// not checked. The offset is clamped to the size, so a datagram of one byte gives an empty seed
// and filter instead of reading past the end.
MasterQuery parse(const Bytes& data, const udp::endpoint& from) {
  MasterQuery q;
  q.bytes = data;
  q.from = from;
  if (data.size() >= 2) q.region = data[1];
  auto seed_end = std::find(data.begin() + std::min<std::size_t>(2, data.size()), data.end(), 0);
  q.seed.assign(data.begin() + std::min<std::size_t>(2, data.size()), seed_end);
  if (seed_end != data.end()) {
    auto filter_end = std::find(seed_end + 1, data.end(), 0);
    q.filter.assign(seed_end + 1, filter_end);
  }
  return q;
}

std::string text_of(const udp::endpoint& ep) {
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace

struct UdpMaster::Impl {
  explicit Impl(const asio::ip::address& loopback)
      : socket(io, udp::endpoint(loopback, 0)), other(io, udp::endpoint(loopback, 0)) {}

  asio::io_context io;
  udp::socket socket;
  // A second socket with its own port, so datagrams sent from it reach the client from an address
  // it did not ask.
  udp::socket other;
  std::thread thread;
  mutable std::mutex mutex;
  Handler handler;
  std::vector<MasterQuery> seen;

  // Takes its arguments by value because it may still be waiting on the delay after the receive
  // loop has moved on. Foreign datagrams go out before the real ones.
  asio::awaitable<void> answer(MasterReply reply, udp::endpoint to) {
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(io, reply.delay);
      co_await timer.async_wait(kTuple);
    }
    for (const auto& d : reply.foreign) co_await other.async_send_to(asio::buffer(d), to, kTuple);
    for (const auto& d : reply.datagrams) {
      co_await socket.async_send_to(asio::buffer(d), to, kTuple);
    }
  }

  asio::awaitable<void> receive_loop() {
    Bytes buffer(65536);
    for (;;) {
      udp::endpoint from;
      auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buffer), from, kTuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      MasterQuery q = parse(Bytes(buffer.begin(), buffer.begin() + n), from);
      // The handler is copied under the lock and called outside it, so it may itself call
      // queries() or on_query() without deadlocking. Queries are recorded even when no handler is
      // set.
      Handler h;
      {
        std::lock_guard lock(mutex);
        seen.push_back(q);
        h = handler;
      }
      if (!h) continue;
      MasterReply reply = h(q);
      // Spawned separately so that a delayed reply does not hold up later queries.
      asio::co_spawn(io, answer(std::move(reply), from), asio::detached);
    }
  }
};

UdpMaster::UdpMaster(bool ipv6)
    : impl_(std::make_unique<Impl>(ipv6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                        : asio::ip::address(asio::ip::address_v4::loopback()))) {
  // The loop is queued before the thread starts; with no work, run() would return immediately.
  asio::co_spawn(impl_->io, impl_->receive_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

UdpMaster::~UdpMaster() {
  // Pending replies are abandoned. The join must come before the sockets and coroutines are
  // destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t UdpMaster::port() const {
  return impl_->socket.local_endpoint().port();
}

std::string UdpMaster::address() const {
  auto ep = impl_->socket.local_endpoint();
  std::string host = ep.address().to_string();
  if (ep.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

void UdpMaster::on_query(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// The seed names the last server the client already has, so the page starts after it; an unknown
// seed starts from the beginning. With 5 servers and 2 per page, the pages cover indexes 0-1, 2-3
// and 4, and the third carries the end mark.
void UdpMaster::serve(std::vector<udp::endpoint> servers, std::size_t per_page) {
  on_query([servers = std::move(servers), per_page](const MasterQuery& q) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (text_of(servers[i]) == q.seed) start = i + 1;
    }
    const std::size_t stop = std::min(servers.size(), start + per_page);
    MasterReply reply;
    reply.datagrams.push_back(
        page(std::span(servers).subspan(start, stop - start), stop == servers.size()));
    return reply;
  });
}

std::vector<MasterQuery> UdpMaster::queries() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

Bytes UdpMaster::page(std::span<const udp::endpoint> servers, bool end) {
  Bytes out = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
  for (const auto& ep : servers) {
    auto b = ep.address().to_v4().to_bytes();
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(static_cast<std::uint8_t>(ep.port() >> 8));
    out.push_back(static_cast<std::uint8_t>(ep.port() & 0xFF));
  }
  if (end) out.insert(out.end(), 6, 0);
  return out;
}

std::vector<udp::endpoint> UdpMaster::addresses(std::size_t n, std::size_t from) {
  std::vector<udp::endpoint> out;
  out.reserve(n);
  for (std::size_t i = from; i < from + n; ++i) {
    // The index fills the lower three bytes, so 300 gives 127.0.1.44. Addresses repeat after 2^24
    // indexes.
    asio::ip::address_v4::bytes_type b = {127, static_cast<std::uint8_t>((i >> 16) & 0xFF),
                                          static_cast<std::uint8_t>((i >> 8) & 0xFF),
                                          static_cast<std::uint8_t>(i & 0xFF)};
    out.emplace_back(asio::ip::address_v4(b), 27015);
  }
  return out;
}

}  // namespace fakes

/*
 * Fetches a server list from one master over UDP. query_udp resolves the address, binds a socket
 * and hands it to exchange behind a transport. exchange asks for a page, seeds the next request
 * with that page's last address, and repeats until the end marker, a limit or a deadline; after
 * the end it listens briefly for late pages. Deadlines are absolute time points passed down to the
 * socket steps, which race each operation against a timer. add_entries keeps the list free of
 * duplicates through a set that lives as long as the exchange.
 */
#include "core/master/udp.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>

#include "core/master/protocol.h"
#include "core/resolve.h"
#include "core/runtime/timeout.h"

// GCC 12 sees Asio's frame recycling (operator new, then the frame's own delete) as a
// mismatch once a large coroutine is inlined; the pair is Asio's and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qlm_core::master {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::udp;
// Errors arrive as the first tuple value instead of being thrown. The || operator waits for a
// successful completion, so a thrown error would leave the race running until the timer fired.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Endpoint equality does not look at the IPv6 flow label, so for IPv6 the raw socket addresses are
// copied out and compared as well. IPv4 endpoints are settled by address and port alone.
bool same_sender(const Endpoint& a, const Endpoint& b) {
  if (a != b) return false;
  if (!a.address().is_v6()) return true;
  sockaddr_in6 x{};
  sockaddr_in6 y{};
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return x.sin6_flowinfo == y.sin6_flowinfo && x.sin6_scope_id == y.sin6_scope_id;
}

enum class Sent { Ok, Late, Failed };

asio::awaitable<std::pair<Sent, std::error_code>> send_until(udp::socket& socket,
                                                             std::span<const std::uint8_t> data,
                                                             const Endpoint& to,
                                                             Clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  // A deadline already in the past must not start a send, because a send that completes at once
  // could still win the race against an expired timer.
  if (Clock::now() >= deadline) co_return std::pair{Sent::Late, std::error_code{}};
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto send = socket.async_send_to(asio::buffer(data.data(), data.size()), to, kTuple);
  auto wait = timer.async_wait(kTuple);
  auto race = std::move(send) || std::move(wait);
  auto result = co_await std::move(race);
  // Index 1 means the timer finished first; Late carries an empty error code since nothing failed.
  if (result.index() == 1) co_return std::pair{Sent::Late, std::error_code{}};
  auto [ec, n] = std::get<0>(result);
  co_return std::pair{ec ? Sent::Failed : Sent::Ok, ec};
}

}  // namespace

void add_entries(std::span<const Endpoint> page, std::unordered_set<Endpoint>& seen,
                 std::vector<Endpoint>& list) {
  for (const auto& ep : page) {
    // Port 0 is skipped before the set is touched, so such entries leave no trace in seen.
    if (ep.port() == 0) continue;
    // insert reports true only for a new address; the vector keeps the first-seen order that the
    // set does not have.
    if (seen.insert(ep).second) list.push_back(ep);
  }
}

asio::awaitable<Result<std::optional<std::size_t>>> recv_reply(udp::socket& socket,
                                                               std::span<std::uint8_t> buffer,
                                                               Clock::time_point deadline,
                                                               const Endpoint& master) {
  using namespace asio::experimental::awaitable_operators;
  using Reply = Result<std::optional<std::size_t>>;
  // One timer with a fixed expiry serves every round, so datagrams from other senders do not
  // lengthen the wait.
  asio::steady_timer timer(socket.get_executor(), deadline);
  for (;;) {
    // Checked in each round because a steady stream of foreign datagrams could otherwise keep
    // winning the race after the deadline.
    if (Clock::now() >= deadline) co_return Reply(std::nullopt);
    Endpoint sender;
    auto receive =
        socket.async_receive_from(asio::buffer(buffer.data(), buffer.size()), sender, kTuple);
    auto wait = timer.async_wait(kTuple);
    auto race = std::move(receive) || std::move(wait);
    auto result = co_await std::move(race);
    if (result.index() == 1) co_return Reply(std::nullopt);
    auto [ec, n] = std::get<0>(result);
    if (ec) co_return Reply(network(ec));
    if (same_sender(sender, master)) co_return Reply(std::optional<std::size_t>(n));
  }
}

// Only the first id decides: {10, 70} gives the cstrike filter, and an unknown first id gives an
// empty filter even when a known one follows.
std::string gamedir_filter(std::span<const std::uint32_t> app_ids) {
  if (app_ids.empty()) return {};
  const char* folder = nullptr;
  switch (app_ids.front()) {
    case 10:
      folder = "cstrike";
      break;
    case 20:
      folder = "tfc";
      break;
    case 30:
      folder = "dod";
      break;
    case 40:
      folder = "dmc";
      break;
    case 50:
      folder = "gearbox";
      break;
    case 60:
      folder = "ricochet";
      break;
    case 70:
      folder = "valve";
      break;
    case 80:
      folder = "czero";
      break;
    case 130:
      folder = "bshift";
      break;
    case 225840:
      folder = "svencoop";
      break;
    default:
      return {};
  }
  return std::string("\\gamedir\\") + folder;
}

namespace {

// Binds the two socket steps to one master. The socket is held by reference and must outlive the
// transport, while the master endpoint is a copy.
class SocketTransport : public MasterTransport {
 public:
  SocketTransport(udp::socket& socket, const Endpoint& master) : socket_(socket), master_(master) {}

  asio::awaitable<Result<bool>> send(std::span<const std::uint8_t> request,
                                     Clock::time_point deadline) override {
    auto [sent, ec] = co_await send_until(socket_, request, master_, deadline);
    // Only a real send error becomes an error; a late send is reported as false, so the caller can
    // tell the two apart.
    if (sent == Sent::Failed) co_return Result<bool>(network(ec));
    co_return Result<bool>(sent == Sent::Ok);
  }

  asio::awaitable<Result<std::optional<std::size_t>>> receive(std::span<std::uint8_t> buffer,
                                                              Clock::time_point deadline) override {
    co_return co_await recv_reply(socket_, buffer, deadline, master_);
  }

 private:
  udp::socket& socket_;
  Endpoint master_;
};

}  // namespace

asio::awaitable<Result<UdpList>> exchange(MasterTransport& transport, std::uint8_t region,
                                          const std::string& filter, Clock::time_point t0,
                                          Clock::time_point first_deadline,
                                          Clock::time_point list_deadline,
                                          const UdpProgress& progress, UdpTimings timings) {
  std::vector<std::uint8_t> buffer(kReplyBuffer);
  std::unordered_set<Endpoint> seen;
  // Holds the last address of each page already paged past, which is how a repeated page is
  // recognised; seen holds the servers themselves.
  std::unordered_set<Endpoint> used_seeds;
  UdpList out;
  bool accepted = false;
  bool drain = false;
  Endpoint seed(asio::ip::address_v4::any(), 0);

  // Ends the exchange. A failed send or receive fails the address even after accepted pages,
  // so the master's next address is asked; a deadline that passed keeps the list so far.
  auto finish = [&](std::optional<Error> failure) -> Result<UdpList> {
    if (failure) return std::move(*failure);
    if (!accepted) return Error::no_response();
    // The last page may overshoot the cap: 16380 servers plus 10 new ones make 16390, cut back to
    // 16384. A list that reaches the cap counts as incomplete even if the end marker was seen.
    if (out.servers.size() >= kMaxServers) {
      out.servers.resize(kMaxServers);
      out.complete = false;
    }
    return std::move(out);
  };

  // pages counts distinct page requests, not resends, so a master that never sends an end marker
  // is asked for at most 64 pages.
  for (std::size_t pages = 0; pages < kMaxPages && !drain;) {
    // Until a reply is accepted the tighter answer deadline applies; after that only the limit for
    // the whole list does.
    const auto page_deadline = accepted ? list_deadline : first_deadline;
    const auto request = protocol::encode_query(region, seed, filter);
    ++pages;
    int sends = 0;
    bool need_send = true;
    bool next_page = false;
    while (!next_page && !drain) {
      if (need_send) {
        auto sent = co_await transport.send(request, page_deadline);
        if (!sent.ok()) co_return finish(std::move(sent).error());
        if (!*sent) co_return finish(Error::no_response());
        ++sends;
      }
      // Waiting in steps of the resend interval lets a lost datagram be asked for again well
      // before the page deadline.
      const auto wait_deadline = std::min(page_deadline, Clock::now() + timings.resend);
      auto reply = co_await transport.receive(buffer, wait_deadline);
      if (!reply.ok()) co_return finish(std::move(reply).error());
      std::optional<protocol::Page> page;
      if (*reply) {
        page = protocol::decode_list(std::span(buffer.data(), **reply));
        // A resent request can be answered twice. Taking the late copy would move the seed back to
        // an earlier page, so a page ending in a used seed is dropped. Pages with the end marker
        // are exempt.
        if (page && !page->end && !page->addresses.empty() &&
            used_seeds.contains(page->addresses.back())) {
          page.reset();  // a stale repetition of a page already paged past
        }
      } else if (Clock::now() >= page_deadline) {
        // Silence ends the exchange only at the page deadline; a shorter silence falls through to
        // the resend below.
        co_return finish(std::nullopt);
      }
      if (!page) {
        // An unreadable or stale datagram also leads to a resend, without waiting out the
        // interval. After three sends the loop only listens until the page deadline.
        need_send = sends < kSendsPerPage;
        continue;
      }
      if (!accepted) {
        accepted = true;
        out.first_reply = Clock::now() - t0;
      }
      const auto before = out.servers.size();
      add_entries(page->addresses, seen, out.servers);
      if (out.servers.size() > before && progress) {
        // The list can exceed the cap here because finish has not trimmed it yet, so the span is
        // limited instead.
        progress(std::span(out.servers.data(), std::min(out.servers.size(), kMaxServers)));
      }
      if (out.servers.size() >= kMaxServers) co_return finish(std::nullopt);
      // An empty page is treated as the end, since it offers no address to seed another request.
      if (page->end || page->addresses.empty()) {
        drain = true;
      } else {
        // The seed is the page's last address as received, even if add_entries skipped it as a
        // duplicate.
        seed = page->addresses.back();
        used_seeds.insert(seed);
        next_page = true;
      }
    }
  }
  // The page limit was reached without an end, so complete stays false.
  if (!drain) co_return finish(std::nullopt);

  // The end was reached; late pages still in flight are taken for a short while.
  out.complete = true;
  auto drain_deadline = std::min(list_deadline, Clock::now() + timings.drain);
  for (;;) {
    auto reply = co_await transport.receive(buffer, drain_deadline);
    if (!reply.ok()) co_return finish(std::move(reply).error());
    if (!*reply) break;
    auto page = protocol::decode_list(std::span(buffer.data(), **reply));
    // Unreadable datagrams do not renew the drain window.
    if (!page) continue;
    add_entries(page->addresses, seen, out.servers);
    if (out.servers.size() >= kMaxServers) break;
    // Each decoded page restarts the window, but never past the list deadline.
    drain_deadline = std::min(list_deadline, Clock::now() + timings.drain);
  }
  co_return finish(std::nullopt);
}

asio::awaitable<Result<UdpList>> query_udp(std::string address, std::uint8_t region,
                                           std::string filter, Clock::duration answer_timeout,
                                           Clock::duration list_timeout, UdpProgress progress,
                                           UdpTimings timings) {
  // The answer time-out starts before the lookup: with 5 s allowed and a lookup of 2 s, the first
  // reply has 3 s left.
  const auto start = Clock::now();
  auto lookup = resolve(std::move(address));
  auto bounded = runtime::with_timeout(std::move(lookup), answer_timeout);
  auto resolved = co_await std::move(bounded);
  // The outer optional is empty when the time ran out; the inner result carries a failure of the
  // lookup itself.
  if (!resolved) co_return Error::no_response();
  if (!resolved->ok()) co_return std::move(*resolved).error();
  const Endpoint master = **resolved;

  const auto remaining = answer_timeout - (Clock::now() - start);
  if (remaining <= Clock::duration::zero()) co_return Error::no_response();

  udp::socket socket(co_await asio::this_coro::executor);
  std::error_code ec;
  socket.open(master.protocol(), ec);
  // Binding to port 0 lets the system choose a free local port.
  if (!ec) socket.bind(Endpoint(master.protocol(), 0), ec);
  if (ec) co_return network(ec);

  const auto t0 = Clock::now();
  // The socket and the transport both live in this coroutine's frame, so the reference stays valid
  // until exchange returns.
  SocketTransport transport(socket, master);
  co_return co_await exchange(transport, region, filter, t0, t0 + std::min(list_timeout, remaining),
                              t0 + list_timeout, progress, timings);
}

}  // namespace qlm_core::master

/*
 * Finds out whether given addresses are on Steam's server list and sends each outcome through a
 * channel. listing_task first needs an API base and a key, then resolves the addresses and groups
 * them by IPv4 number, so that servers on one host share a request. Addresses that do not resolve
 * to IPv4 are answered during that step, so results need not come in input order. The answer for a
 * host is then compared with the ports of its group, using read_v4 on the returned addresses.
 */
#include "sources/steam/listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/ip/address_v4.hpp>
#include <charconv>
#include <map>
#include <optional>

#include "core/resolve.h"
#include "core/runtime/timeout.h"
#include "core/steam/list.h"
#include "sources/steam/describe.h"

namespace sources::steam {

namespace {

using qlm_core::steam::SteamError;

struct Member {
  std::string text;
  std::uint16_t port = 0;
};

// "a.b.c.d:port" with four decimal parts and a port of at most 65535.
std::optional<std::pair<std::uint32_t, std::uint16_t>> read_v4(std::string_view addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = addr.substr(0, colon);
  std::string_view port_text = addr.substr(colon + 1);
  std::uint32_t port = 0;
  if (port_text.empty()) return std::nullopt;
  auto [pe, pec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character it cannot use, so the end pointer is compared too:
  // "27015x" is refused.
  if (pec != std::errc() || pe != port_text.data() + port_text.size() || port > 65535) {
    return std::nullopt;
  }
  std::uint32_t ip = 0;
  int parts = 0;
  std::size_t start = 0;
  // The bound includes the size itself, so "1.2.3." yields an empty last part and is refused.
  while (start <= host.size()) {
    auto dot = host.find('.', start);
    std::string_view part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    unsigned value = 0;
    if (part.empty() || part.size() > 3) return std::nullopt;
    auto [e, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || e != part.data() + part.size() || value > 255) return std::nullopt;
    ip = (ip << 8) | value;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return std::pair{ip, static_cast<std::uint16_t>(port)};
}

// Rounds up, so 1500 ms reads as 2 seconds and 15000 ms as 15; a negative span counts as 0.
std::uint64_t seconds_up(std::chrono::milliseconds span) {
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(span.count(), 0));
  return (ms + 999) / 1000;
}

// These errors concern the key or the request rate, not one host, so asking for the next group
// would not help.
bool stops_all(const SteamError& e) {
  auto k = e.kind();
  return k == SteamError::Kind::NoKey || k == SteamError::Kind::Rejected ||
         k == SteamError::Kind::RateLimited;
}

}  // namespace

void fail_all(const qlm_core::runtime::Sender<ListingResult>& sender,
              const std::vector<std::string>& addresses, const std::string& text) {
  for (const auto& address : addresses) sender.send({address, Listing::failed(text)});
}

asio::awaitable<void> listing_task(std::vector<std::string> addresses,
                                   std::shared_ptr<SteamKey> key,
                                   qlm_core::runtime::Sender<ListingResult> sender,
                                   std::chrono::milliseconds timeout) {
  auto base = qlm_core::steam::api_base_from_env();
  if (!base) {
    fail_all(sender, addresses, describe(base.error(), key->kept_in_memory()));
    co_return;
  }
  auto secret = co_await key->get();
  if (!secret) {
    // Marked before describe and kept_in_memory are called, as in the request loop below.
    if (secret.error().kind() == SteamError::Kind::Rejected) key->mark_rejected();
    fail_all(sender, addresses, describe(secret.error(), key->kept_in_memory()));
    co_return;
  }

  std::map<std::uint32_t, std::vector<Member>> groups;
  for (const auto& address : addresses) {
    auto found = co_await qlm_core::resolve(address);
    if (!found) {
      sender.send(
          {address, Listing::failed(fmt::format("could not resolve: {}", found.error().text()))});
    } else if (!found->address().is_v4()) {
      sender.send({address, Listing::failed("IPv6 servers are not on Steam's list")});
    } else {
      // An address given twice is stored twice and so gets two results from one request.
      groups[found->address().to_v4().to_uint()].push_back({address, found->port()});
    }
  }

  for (auto it = groups.begin(); it != groups.end(); ++it) {
    // Checked before each request, so none is started for a receiver that has gone.
    if (!sender.receiver_alive()) co_return;
    auto ip = it->first;
    qlm_core::steam::ServerFilter filter;
    filter.game_addr = asio::ip::address_v4(ip).to_string();
    // The client's own limit covers only the connection; a server that accepts and then
    // stalls is ended by this deadline on the whole request.
    auto op =
        qlm_core::steam::list_servers(timeout, *base, *secret, std::move(filter), kListingLimit);
    auto within = qlm_core::runtime::with_timeout(std::move(op), timeout);
    auto outcome = co_await std::move(within);
    // An empty outcome means the deadline passed; it becomes a timeout error so that one path
    // below handles both kinds of failure.
    auto answer = outcome ? std::move(*outcome)
                          : qlm_core::Result<qlm_core::steam::ServerList, SteamError>(
                                SteamError::timeout(seconds_up(timeout)));
    if (answer) {
      for (const auto& member : it->second) {
        bool listed = false;
        for (const auto& server : answer->servers) {
          auto read = read_v4(server.addr);
          if (!read || read->first != ip) continue;
          // Either port may match, the one in the listed address or the game port, since the two
          // can differ.
          if (read->second == member.port || server.gameport == member.port) {
            listed = true;
            break;
          }
        }
        sender.send({member.text, listed ? Listing::listed() : Listing::not_listed()});
      }
      continue;
    }
    const auto& e = answer.error();
    if (e.kind() == SteamError::Kind::Rejected) key->mark_rejected();
    std::string text = describe(e, key->kept_in_memory());
    bool stop = stops_all(e);
    // Starts at the current group. An error limited to this request fails that group alone and the
    // outer loop goes on; a stopping error gives the same text to the groups not yet asked.
    for (auto rest = it; rest != groups.end(); ++rest) {
      for (const auto& member : rest->second) sender.send({member.text, Listing::failed(text)});
      if (!stop) break;
    }
    if (stop) co_return;
  }
}

}  // namespace sources::steam

/*
 * Gets one master's server list by trying its addresses in turn and stopping at the first that
 * answers with a list. HTTP URLs go first, through http_list, which reads the body and cleans each
 * entry; UDP addresses follow, reporting partial lists through the progress callback. Each failed
 * address leaves a text in a shared failure list. That list becomes a note beside a later success,
 * or the error text when nothing worked.
 */
#include "sources/masters/fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/master/http.h"
#include "core/runtime/lookups.h"
#include "core/text/clean.h"
#include "core/text/utf8.h"

// GCC 12 sees Asio's frame recycling (operator new, then the frame's own delete) as a
// mismatch once a large coroutine is inlined; the pair is Asio's and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sources::masters {

namespace {

using qlm_core::master::Endpoint;

struct Failure {
  std::string endpoint;
  std::string text;
};

// Texts from a master are shown in the list: trimmed, without controls or direction marks.
std::optional<std::string> clean(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  auto cleaned = qlm_core::text::strip_unsafe(qlm_core::text::trim(*text));
  // Trimmed a second time, since removing unsafe characters can expose spaces at the ends.
  std::string out(qlm_core::text::trim(cleaned));
  if (out.empty()) return std::nullopt;
  return out;
}

// IPv6 addresses get brackets, so the port's colon stands apart from those of the address.
std::string address_text(const Endpoint& endpoint) {
  const auto ip = endpoint.address();
  if (ip.is_v6()) return fmt::format("[{}]:{}", ip.to_string(), endpoint.port());
  return fmt::format("{}:{}", ip.to_string(), endpoint.port());
}

std::vector<MasterServer> to_servers(std::span<const Endpoint> endpoints) {
  std::vector<MasterServer> out;
  out.reserve(endpoints.size());
  for (const auto& e : endpoints) {
    MasterServer s;
    s.address = address_text(e);
    out.push_back(std::move(s));
  }
  return out;
}

// A core error in the words a user reads: its reason without the kind's word, and the
// address first unless the reason already names the host.
std::string failure_text(const std::string& endpoint, const qlm_core::Error& error) {
  using Kind = qlm_core::Error::Kind;
  // For these two kinds the detail alone reads as a full reason; other kinds keep their complete
  // text.
  const bool worded = error.kind() == Kind::Network || error.kind() == Kind::InvalidInput;
  std::string reason = worded ? error.detail() : error.text();
  // A lookup failure goes out without the endpoint, so two ports of one unresolvable host can give
  // identical texts, which fetch_master then shows once.
  if (reason.starts_with(qlm_core::runtime::kLookupFailed)) return reason;
  return fmt::format("{}: {}", endpoint, reason);
}

// Nothing when no address failed before the one that listed. One failure is quoted whole; with
// three, the note reads "3 addresses failed (last ...); listed from ...", quoting only the latest.
std::optional<std::string> failure_summary(const std::vector<Failure>& failures,
                                           const std::string& listed_by) {
  if (failures.empty()) return std::nullopt;
  if (failures.size() == 1) return fmt::format("{}; listed from {}", failures[0].text, listed_by);
  return fmt::format("{} addresses failed (last {}); listed from {}", failures.size(),
                     failures.back().text, listed_by);
}

asio::awaitable<qlm_core::Result<std::vector<MasterServer>, std::string>> http_list(
    std::string url, std::chrono::milliseconds limit) {
  using Out = qlm_core::Result<std::vector<MasterServer>, std::string>;
  auto response = co_await qlm_core::master::http_get(url, limit, kListMaxBody, limit);
  if (!response) co_return Out(failure_text(url, response.error()));
  // The request may succeed and its response still not count as a success, so the error is checked
  // a second time before the body is parsed.
  auto body = std::move(*response).into_success();
  if (!body) co_return Out(failure_text(url, body.error()));
  auto entries = qlm_core::master::parse_http_list(*body);
  // The reader's error already reads "invalid master JSON: {}".
  if (!entries) co_return Out(fmt::format("{}: {}", url, entries.error().detail()));
  std::vector<MasterServer> servers;
  servers.reserve(entries->size());
  for (auto& e : *entries) servers.push_back(to_server(std::move(e)));
  co_return Out(std::move(servers));
}

}  // namespace

// Takes the entry by value so its texts can be moved out. The address is passed on as it came;
// merge parses it later and skips those it can't read.
MasterServer to_server(qlm_core::master::MasterEntry entry) {
  MasterServer s;
  s.address = std::move(entry.address);
  s.name = clean(std::move(entry.name));
  s.group = clean(std::move(entry.group));
  s.map = clean(std::move(entry.map));
  s.players = entry.players;
  s.max_players = entry.max_players;
  return s;
}

// The lists are taken by value because the coroutine's frame must own them across its suspensions.
asio::awaitable<FetchResult> fetch_master(std::vector<std::string> http,
                                          std::vector<std::string> udp,
                                          std::vector<std::uint32_t> games, ProgressFn progress,
                                          std::uint8_t region, FetchLimits limits) {
  std::vector<Failure> failures;
  for (auto& url : http) {
    auto list = co_await http_list(url, limits.http);
    if (!list) {
      failures.push_back({url, list.error()});
      continue;
    }
    // An empty list also counts as an answer and ends the search. The remaining URLs and all UDP
    // addresses are then left unasked.
    co_return FetchedList{std::move(*list), Via::Http, failure_summary(failures, url)};
  }

  // Games and region narrow only the UDP query; the HTTP URLs are requested as they stand.
  const std::string filter = qlm_core::master::gamedir_filter(games);
  qlm_core::master::UdpProgress on_page;
  if (progress) {
    // Capturing by reference holds because `progress` lives in this coroutine's frame, which
    // outlasts the awaited query. Without a callback, on_page stays empty and no partial lists are
    // built.
    on_page = [&progress](std::span<const Endpoint> found) { progress(to_servers(found)); };
  }
  for (auto& address : udp) {
    auto list = co_await qlm_core::master::query_udp(address, region, filter, limits.first_reply,
                                                     limits.query, on_page, limits.udp);
    if (!list) {
      failures.push_back({address, failure_text(address, list.error())});
      continue;
    }
    std::vector<std::string> parts;
    if (auto summary = failure_summary(failures, address)) parts.push_back(std::move(*summary));
    // A list cut short is still returned as a success, with this remark in the note, rather than
    // moving on to the next address.
    if (!list->complete) parts.emplace_back("the master stopped before the end of its list");
    std::optional<std::string> note;
    if (!parts.empty()) note = fmt::format("{}", fmt::join(parts, "; "));
    co_return FetchedList{to_servers(list->servers), Via::Udp, std::move(note)};
  }

  // Reached without failures only when both address lists are empty, since each address tried
  // either returns or adds a failure.
  if (failures.empty()) co_return std::string("no address");
  // One line per address; two addresses of one host that fail alike say it once.
  std::vector<std::string> lines;
  // Keeps the order in which the addresses were tried; the linear search suits the few addresses a
  // master has.
  for (auto& f : failures) {
    if (std::find(lines.begin(), lines.end(), f.text) == lines.end()) lines.push_back(f.text);
  }
  co_return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace sources::masters

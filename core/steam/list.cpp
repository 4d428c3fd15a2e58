/*
 * Fetches the Steam server list and maps each outcome to servers or a SteamError. list_servers
 * checks the key and the filter before any request, then runs get_server_list, which builds the
 * address, does the GET and parses the body on the blocking pool. When an answer at the largest
 * limit comes back full, list_split sends two narrower requests and merges them. The key is part
 * of the request address, so list_servers passes request errors through scrub_error;
 * get_server_list returns them as they are. The loopback checks serve api_base_from_env, while
 * list_servers takes the base it is given.
 */
#include "core/steam/list.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "core/master/http.h"
#include "core/runtime/blocking.h"
#include "core/steam/key.h"
#include "core/text/utf8.h"

namespace qlm_core::steam {

namespace {

constexpr char kMethodPath[] = "/IGameServersService/GetServerList/v1/";
constexpr char kBaseRule[] =
    "QLM_STEAM_API_BASE must be an http://127.0.0.1:<port> (loopback) address";

// One deleter for both things libcurl hands out: the URL handle and the strings read from it, each
// of which needs its own libcurl release function.
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};

// application/x-www-form-urlencoded, as a URL query is built from pairs.
std::string form_encode(std::string_view text) {
  std::string out;
  // The unsigned type matters for bytes above 127: 0xC3 must become "%C3", and a signed char would
  // format as a negative number. As an example, "\map\a b" becomes "%5Cmap%5Ca+b".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

bool is_loopback_v4(std::string_view host) {
  // Standard dotted form whose first part is 127.
  int parts = 0;
  std::string_view rest = host;
  while (true) {
    std::size_t n = 0;
    unsigned value = 0;
    while (n < rest.size() && n < 4 && rest[n] >= '0' && rest[n] <= '9') {
      value = value * 10 + static_cast<unsigned>(rest[n++] - '0');
    }
    // The digit loop stops at four, so value stays below 10000 and an overlong part is caught here
    // by n.
    if (n == 0 || n > 3 || value > 255 || (n > 1 && rest[0] == '0')) return false;
    if (parts == 0 && value != 127) return false;
    rest.remove_prefix(n);
    if (++parts == 4) return rest.empty();
    if (rest.empty() || rest.front() != '.') return false;
    rest.remove_prefix(1);
  }
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_loopback_v6(std::string_view host) {
  // ::1 in any of its spellings.
  std::uint16_t groups[8] = {};
  // filled counts the groups read so far; gap is the number of groups before "::", or -1 while
  // none has been seen.
  int filled = 0;
  int gap = -1;
  std::string_view rest = host;
  if (rest.starts_with("::")) {
    gap = 0;
    rest.remove_prefix(2);
  }
  while (!rest.empty()) {
    std::size_t n = 0;
    unsigned value = 0;
    while (n < rest.size() && n < 5 && is_hex(rest[n])) {
      char c = rest[n++];
      // is_hex has already passed c, so anything above '9' is a letter, and | 0x20 lowers its
      // case: 'B' becomes 'b' and then 11.
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // The test for eight groups must come before the store below, which would otherwise write past
    // the array.
    if (n == 0 || n > 4 || filled == 8) return false;
    groups[filled++] = static_cast<std::uint16_t>(value);
    rest.remove_prefix(n);
    if (rest.empty()) break;
    if (rest.starts_with("::")) {
      // A second "::" is refused because the number of zeros each one stands for could not be
      // told.
      if (gap >= 0) return false;
      gap = filled;
      rest.remove_prefix(2);
    } else if (rest.front() == ':') {
      rest.remove_prefix(1);
      // A single ":" must be followed by another group, so "0:1:" fails here.
      if (rest.empty()) return false;
    } else {
      return false;
    }
  }
  if (gap < 0 && filled != 8) return false;
  // "::" has to stand for at least one group, so no more than seven may be written beside it.
  if (gap >= 0 && filled > 7) return false;
  std::uint16_t full[8] = {};
  // Groups before the gap go to the front of full and those after it to the back, leaving zeros
  // between. For "0::1", filled is 2 and gap is 1, so head and tail are both 1: full[0] is 0 and
  // full[7] is 1.
  int tail = gap < 0 ? 0 : filled - gap;
  int head = gap < 0 ? filled : gap;
  for (int i = 0; i < head; ++i) full[i] = groups[i];
  for (int i = 0; i < tail; ++i) full[8 - tail + i] = groups[gap + i];
  for (int i = 0; i < 7; ++i) {
    if (full[i] != 0) return false;
  }
  return full[7] == 1;
}

bool is_localhost(std::string_view host) {
  constexpr std::string_view kName = "localhost";
  if (host.size() != kName.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    // Lowers ASCII letters by hand, so the result doesn't depend on the locale. "LocalHost"
    // matches; "localhost." fails on its length.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_base(std::string_view base) {
  constexpr std::string_view kScheme = "http://";
  if (!base.starts_with(kScheme)) return false;
  auto rest = base.substr(kScheme.size());
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // In an address with user info the real host stands after the "@", so the text before it could
  // look like a loopback host while the request goes elsewhere.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host;
  // An IPv6 host is full of colons, so it is taken from between its brackets; cutting at the first
  // ":" works only for the other forms.
  if (authority.starts_with("[")) {
    auto inner = authority.substr(1);
    host = inner.substr(0, inner.find(']'));
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return false;
  return is_loopback_v4(host) || is_loopback_v6(host) || is_localhost(host);
}

namespace {

// Servers of the first answer, then those of the second whose address is new.
std::vector<SteamServer> merge(std::vector<SteamServer> first, std::vector<SteamServer> second) {
  std::unordered_set<std::string> seen;
  std::vector<SteamServer> out;
  out.reserve(first.size() + second.size());
  for (auto* part : {&first, &second}) {
    for (auto& server : *part) {
      // insert copies the address before the server is moved away, so this order must stay. On a
      // repeat the earlier entry wins.
      if (seen.insert(server.addr).second) out.push_back(std::move(server));
    }
  }
  return out;
}

// Non-empty and empty servers asked for at the same time, merged without repeats.
asio::awaitable<Result<ServerList, SteamError>> list_split(std::chrono::milliseconds timeout,
                                                           const std::string& base,
                                                           const std::string& key,
                                                           const ServerFilter& filter,
                                                           std::uint32_t limit) {
  using namespace asio::experimental::awaitable_operators;
  // The filter must come in with both flags clear: each copy sets one of them, and build refuses a
  // filter that has both.
  ServerFilter with_players = filter;
  with_players.not_empty = true;
  ServerFilter without_players = filter;
  without_players.only_empty = true;
  // Both texts are built before either request starts, so a bad filter costs no traffic.
  auto text_a = with_players.build();
  if (!text_a) co_return std::move(text_a).error();
  auto text_b = without_players.build();
  if (!text_b) co_return std::move(text_b).error();
  // Creating the operations sends nothing yet; they run together once the combined one is awaited.
  auto a = get_server_list(timeout, base, key, std::move(*text_a), limit);
  auto b = get_server_list(timeout, base, key, std::move(*text_b), limit);
  auto both_op = std::move(a) && std::move(b);
  // Waits for both. A failed request is an ordinary Result here and not an exception, so it
  // doesn't cancel the other one.
  auto [full, empty] = co_await std::move(both_op);
  if (!full) co_return std::move(full).error();
  if (!empty) co_return std::move(empty).error();
  ServerList list;
  // Has to be worked out before the merge, which moves both lists away. Either half being full is
  // enough, since servers may be missing from that half alone.
  list.truncated = full->size() >= limit || empty->size() >= limit;
  list.servers = merge(std::move(*full), std::move(*empty));
  co_return list;
}

}  // namespace

Result<std::string, SteamError> api_base_from_env() {
  const char* value = std::getenv("QLM_STEAM_API_BASE");
  if (!value || !text::valid_utf8(value)) return std::string(kPublicApiBase);
  if (!is_loopback_base(value)) return SteamError::other(kBaseRule);
  // Returned as given, with any path and trailing "/"; request_url strips the slashes.
  return std::string(value);
}

std::string scrub(std::string_view text, std::string_view key) {
  // An empty key would be found at every position without moving pos forward, and the loop would
  // never end.
  if (key.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto hit = text.find(key, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += "<redacted>";
    // The search goes on behind the hit in the source text, so inserted markers are never scanned
    // again. With key "ab", "xabyab" becomes "x<redacted>y<redacted>".
    pos = hit + key.size();
  }
  out.append(text.substr(pos));
  return out;
}

SteamError scrub_error(SteamError error, std::string_view key) {
  switch (error.kind()) {
    case SteamError::Kind::InvalidSearch:
      return SteamError::invalid_search(scrub(error.detail(), key));
    case SteamError::Kind::Http:
      return SteamError::http(scrub(error.detail(), key));
    case SteamError::Kind::Unreachable:
      return SteamError::unreachable(scrub(error.detail(), key));
    case SteamError::Kind::Unexpected:
      return SteamError::unexpected(scrub(error.detail(), key));
    default:
      return error;
  }
}

SteamError from_http_error(const Error& error, std::chrono::milliseconds timeout) {
  switch (error.kind()) {
    case Error::Kind::NoResponse: {
      // A negative time-out counts as 0, which keeps the unsigned conversion from giving a huge
      // number. Adding 999 rounds up: 1500 ms is reported as 2 s and 1 ms as 1 s.
      auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
      return SteamError::timeout((ms + 999) / 1000);
    }
    case Error::Kind::Protocol:
      return SteamError::unexpected(error.detail());
    // The reason alone ("connection refused"), as every protocol words its failures.
    case Error::Kind::Network:
    case Error::Kind::InvalidInput:
      return SteamError::unreachable(error.detail());
    default:
      return SteamError::unreachable(error.text());
  }
}

Result<std::string, SteamError> request_url(std::string_view base, std::string_view key,
                                            std::string_view filter, std::uint32_t limit) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // The method path starts with "/", so a slash left on the base would be doubled.
  std::string address = std::string(base) + kMethodPath;
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return SteamError::unreachable("invalid Steam API address");
  }
  // Fragments never travel; the pairs are appended as encoded here, after any query the
  // base already had.
  char* full = nullptr;
  if (curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) {
    return SteamError::unreachable("invalid Steam API address");
  }
  // Takes ownership before the copy below, so libcurl's string is freed even if that copy throws.
  std::unique_ptr<char, CurlUrlFree> held(full);
  std::string address_out(full);
  address_out += address_out.find('?') == std::string::npos ? '?' : '&';
  address_out +=
      fmt::format("key={}&filter={}&limit={}", form_encode(key), form_encode(filter), limit);
  return address_out;
}

asio::awaitable<Result<std::vector<SteamServer>, SteamError>> get_server_list(
    std::chrono::milliseconds timeout, std::string base, std::string key, std::string filter,
    std::uint32_t limit) {
  auto url = request_url(base, key, filter, limit);
  if (!url) co_return std::move(url).error();
  auto response = co_await master::http_get(std::move(*url), timeout, kMaxBody);
  // The time-out goes along only so that the error can name how long was waited.
  if (!response) co_return from_http_error(response.error(), timeout);
  auto status = response->status;
  if (status >= 200 && status <= 299) {
    // A full answer takes a while to read: keep it off the network threads.
    auto parse = [body = std::move(response->body), limit] { return parse_servers(body, limit); };
    // The lambda owns the body, so the text stays alive on the pool thread while parse_servers
    // looks into it.
    co_return co_await runtime::blocking(std::move(parse));
  }
  if (status == 401 || status == 403) co_return SteamError::rejected(status);
  if (status == 429) co_return SteamError::rate_limited();
  co_return SteamError::http(response->status_text);
}

asio::awaitable<Result<ServerList, SteamError>> list_servers(std::chrono::milliseconds timeout,
                                                             std::string base, std::string key_text,
                                                             ServerFilter filter,
                                                             std::uint32_t limit) {
  // This trimmed copy is both sent and searched for in error texts. As it holds only hex digits,
  // form encoding leaves it unchanged and scrub can find it in an address too.
  std::string trimmed(text::trim(key_text));
  if (trimmed.empty()) co_return SteamError::no_key();
  if (!key::is_key_format(trimmed)) co_return SteamError::invalid_key();
  auto filter_text = filter.build();
  if (!filter_text) co_return std::move(filter_text).error();
  // Clamped before the first use, since the tests for a full answer compare with the limit really
  // sent: 0 becomes 1 and 20000 becomes 10000.
  limit = std::clamp<std::uint32_t>(limit, 1, kMaxLimit);
  timeout = std::clamp<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(1),
                                                  std::chrono::milliseconds(60000));

  auto first = co_await get_server_list(timeout, base, trimmed, *filter_text, limit);
  if (!first) co_return scrub_error(std::move(first).error(), trimmed);
  ServerList result;
  result.truncated = first->size() >= limit;
  // Splitting helps only at the largest limit; below it a full answer is simply what the caller
  // asked for. With one of the two flags already set, the opposite half would be refused by build.
  if (limit == kMaxLimit && result.truncated && !filter.not_empty && !filter.only_empty) {
    auto split = co_await list_split(timeout, base, trimmed, filter, limit);
    if (!split) co_return scrub_error(std::move(split).error(), trimmed);
    // The first answer is dropped along with its truncated flag. The merged list may hold more
    // than limit servers, up to twice as many.
    result = std::move(*split);
  } else {
    result.servers = std::move(*first);
  }
  // Comes after truncated is set, so the flag still describes Steam's answer: a short list for one
  // region can be marked truncated.
  if (filter.region && *filter.region != 255) {
    std::erase_if(result.servers, [&](const SteamServer& s) { return s.region != *filter.region; });
  }
  co_return result;
}

}  // namespace qlm_core::steam

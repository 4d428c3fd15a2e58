/*
 * Turns a JSON list of master servers into checked Directory values, and supplies such a list from
 * the network, a cache file or built-in settings. parse reads the document through read_answer and
 * gives each element to parse_entry, which drops single fields where it can and the whole entry
 * only when its id or endpoints are unusable. fetch returns the raw body beside the parsed result,
 * in the form save_cache takes, and load_cache sends the stored answer through parse again. No
 * state is kept between calls.
 */
#include "sources/directory/directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/master/http.h"
#include "core/text/clean.h"
#include "core/text/utf8.h"
#include "model/text/text.h"
#include "persist/files.h"
#include "persist/json_text.h"
#include "persist/masters/masters_file.h"

// GCC 12 sees Asio's frame recycling (operator new, then the frame's own delete) as a
// mismatch once a large coroutine is inlined; the pair is Asio's and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sources::directory {

namespace {

using persist::masters::MasterKind;
using qlm_core::json::Value;
using qlm_core::region::Region;

// Limits on what one answer can make this code keep. Extra items are dropped without an error.
constexpr std::size_t kMaxListed = 64;
constexpr std::size_t kMaxGames = 32;
constexpr std::size_t kMaxRegions = 9;
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max();

// Set when the program is built; empty leaves the master or the service address out.
#ifndef TARVIK_MAKER_DOMAIN
#define TARVIK_MAKER_DOMAIN ""
#endif
#ifndef TARVIK_MAKER_MASTER_HOST
#define TARVIK_MAKER_MASTER_HOST ""
#endif
#ifndef TARVIK_COMMUNITY_MASTER
#define TARVIK_COMMUNITY_MASTER ""
#endif

constexpr std::int64_t kBuiltinUpdatedAt = 1795372000;

Value text_or_null(const std::string& text) {
  return text.empty() ? Value(nullptr) : Value(text);
}

// Treats a missing key and a null value alike, so callers need one test for both. The pointer
// leads into `obj` and is good only while that stays unchanged.
const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// A value of the wrong type, or one with nothing left after cleaning, reads as missing.
std::optional<std::string> text_member(const Value& obj, const char* key, std::size_t limit) {
  const Value* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return clean_text(v->get_ref<const std::string&>(), limit);
}

// Upper case is absent because parse_entry lowers the id before this test.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Endpoints of one kind from "http" or "udp": cleaned, checked, distinct ignoring ASCII
// case, at most 8.
std::vector<std::string> endpoints(const Value* v, std::size_t limit, MasterKind kind) {
  std::vector<std::string> out;
  if (!v) return out;
  // string_list also accepts a single string, so "http" and "udp" may be a text or an array.
  for (const auto& text : string_list(*v)) {
    if (out.size() >= persist::masters::kMaxEndpoints) break;
    auto cleaned = clean_text(text, limit);
    if (!cleaned) continue;
    auto master = persist::masters::parse_master("", *cleaned);
    // An endpoint listed under the wrong key is dropped, not moved to the other list.
    if (!master || master->kind != kind) continue;
    // Lower case serves the comparison only; the endpoint is stored as parse_master gave it, and
    // the first spelling wins.
    const auto key = model::text::ascii_lower(master->endpoint);
    if (std::any_of(out.begin(), out.end(),
                    [&](const std::string& e) { return model::text::ascii_lower(e) == key; })) {
      continue;
    }
    out.push_back(std::move(master->endpoint));
  }
  return out;
}

// Null values and unknown keys are passed over, but one known key of the wrong type voids the
// whole status. parse_entry then keeps the master without a status.
std::optional<RawStatus> read_status(const Value& obj) {
  RawStatus raw;
  for (const auto& [key, v] : obj.items()) {
    if (v.is_null()) continue;
    if (key == "ok") {
      if (!v.is_boolean()) return std::nullopt;
      raw.ok = v.get<bool>();
    } else if (key == "servers" || key == "latency_ms" || key == "checked_at") {
      if (!v.is_number()) return std::nullopt;
      auto& slot = key == "servers"      ? raw.servers
                   : key == "latency_ms" ? raw.latency_ms
                                         : raw.checked_at;
      slot = v.get<double>();
    } else if (key == "error" || key == "endpoint") {
      if (!v.is_string()) return std::nullopt;
      (key == "error" ? raw.error : raw.endpoint) = v.get<std::string>();
    }
  }
  return raw;
}

// Rounds down and caps: 12.7 gives 12, 5000000000 gives 4294967295, and -1 gives nothing. The cap
// must come before the cast, because converting a double that does not fit the integer type is
// undefined.
std::optional<std::uint32_t> count_of(std::optional<double> n) {
  if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min(std::floor(*n), 4294967295.0));
}

// The caller must rule out NaN and negative numbers first. As a double the literal is 2^63, one
// more than the largest 64-bit value, so a number equal to it must be capped too; hence ">=".
std::int64_t seconds_of(double n) {
  if (n >= 9223372036854775807.0) return kMaxSeconds;
  return static_cast<std::int64_t>(n);
}

MasterStatus clean_status(const RawStatus& raw) {
  MasterStatus s;
  // A status that does not say "ok" counts as not ok.
  s.ok = raw.ok.value_or(false);
  s.servers = count_of(raw.servers);
  s.latency_ms = count_of(raw.latency_ms);
  // A time of zero or less, or one that is not finite, is left out, and the finite test also meets
  // what seconds_of requires.
  if (raw.checked_at && std::isfinite(*raw.checked_at) && *raw.checked_at > 0) {
    s.checked_at = seconds_of(*raw.checked_at);
  }
  // Shown in the picker like every other text from outside: no controls, no direction marks.
  if (raw.error) s.error = clean_text(*raw.error, 200);
  if (raw.endpoint) s.endpoint = clean_text(*raw.endpoint, 2048);
  return s;
}

std::vector<Region> regions_of(const Value& obj) {
  std::vector<Region> out;
  // Keeps the first of equal regions and the order in which they came.
  auto take = [&](Region r) {
    if (out.size() < kMaxRegions && std::find(out.begin(), out.end(), r) == out.end()) {
      out.push_back(r);
    }
  };
  auto it = obj.find("regions");
  // A "regions" text or array settles the matter even when none of its ids is known: the result is
  // then empty and "region" is not consulted. Only a missing, null or otherwise typed "regions"
  // leads to the older key.
  if (it != obj.end() && (it->is_string() || it->is_array())) {
    for (const auto& id : string_list(*it)) {
      if (auto r = Region::from_id(id)) take(*r);
    }
    return out;
  }
  if (auto legacy = text_member(obj, "region", 40)) {
    for (Region r : Region::from_legacy(*legacy)) take(r);
  }
  return out;
}

}  // namespace

std::optional<std::string> clean_text(std::string_view text, std::size_t limit) {
  // Trimming happens again after the unsafe characters are gone, since removing one at an edge can
  // uncover white space behind it. The limit counts characters, not bytes.
  auto cleaned = qlm_core::text::strip_unsafe(qlm_core::text::trim(text));
  std::string out(qlm_core::text::take_chars(qlm_core::text::trim(cleaned), limit));
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> string_list(const Value& value) {
  std::vector<std::string> out;
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& item : value) {
      // Items that are not strings are skipped and do not count towards the limit.
      if (!item.is_string()) continue;
      out.push_back(item.get<std::string>());
      if (out.size() == kMaxListed) break;
    }
  }
  return out;
}

// An entry needs to be an object with a usable id and at least one valid endpoint. Everything else
// is optional, and a bad value there costs only that field.
std::optional<DirectoryMaster> parse_entry(const Value& element) {
  if (!element.is_object()) return std::nullopt;
  DirectoryMaster m;
  // Cut one past the limit so that an over-long id is refused, not shortened.
  auto id = text_member(element, "id", 65);
  if (!id) return std::nullopt;
  m.id = model::text::ascii_lower(*id);
  // Comparing bytes with 64 is enough, because the permitted characters are all single-byte ASCII.
  // An id of 65 or more characters arrives here as 65 and fails.
  if (m.id.empty() || m.id.size() > 64 || !std::all_of(m.id.begin(), m.id.end(), id_char)) {
    return std::nullopt;
  }
  m.http = endpoints(member(element, "http"), 2048, MasterKind::Http);
  m.udp = endpoints(member(element, "udp"), 300, MasterKind::Udp);
  if (m.http.empty() && m.udp.empty()) return std::nullopt;
  if (const Value* status = member(element, "status"); status && status->is_object()) {
    if (auto raw = read_status(*status)) m.status = clean_status(*raw);
  }
  if (const Value* games = member(element, "games"); games && games->is_array()) {
    for (const auto& g : *games) {
      if (m.games.size() >= kMaxGames) break;
      // Accepts whole numbers from zero up in either integer form; 10.0 is a floating-point value
      // and is skipped. Numbers above 4294967295 are dropped below instead of capped, since a
      // capped number would name a different game.
      if (!g.is_number_unsigned() && !(g.is_number_integer() && g.get<std::int64_t>() >= 0)) {
        continue;
      }
      const auto n = g.get<std::uint64_t>();
      if (n <= 4294967295u) m.games.push_back(static_cast<std::uint32_t>(n));
    }
  }
  // The name falls back to the id, so an accepted master has something to show.
  m.name = text_member(element, "name", 200).value_or(m.id);
  m.operator_name = text_member(element, "operator", 200);
  if (auto site = text_member(element, "website", 2048)) {
    // A website with another scheme, or with the scheme in capitals, is left out.
    if (site->starts_with("http://") || site->starts_with("https://")) m.website = std::move(site);
  }
  m.description = text_member(element, "description", 500);
  m.regions = regions_of(element);
  return m;
}

namespace {

// The answer as JSON. A key given twice inside a master damages only that master, and
// inside its status only the status: they become null, which the reader drops one by one,
// so the cache written from the answer reads the same. Twice at the top it stays an error.
qlm_core::Result<Value, qlm_core::json::ParseError> read_answer(std::string_view text) {
  // `twice` receives a JSON pointer to each object that holds a repeated key: the empty pointer is
  // the top level, "/masters/3" a master and "/masters/3/status" its status.
  std::vector<std::string> twice;
  auto doc = qlm_core::json::parse(text, {.reject_duplicates = false, .duplicates = &twice});
  if (!doc) return doc;
  if (std::find(twice.begin(), twice.end(), std::string()) != twice.end()) {
    // The second, strict parse is there to produce the error for the repeated key, which the
    // lenient one did not raise.
    return qlm_core::json::parse(text);
  }
  constexpr std::string_view kMasters = "/masters/";
  Value* masters = doc->is_object() && doc->contains("masters") ? &(*doc)["masters"] : nullptr;
  if (!masters || !masters->is_array()) return doc;
  for (const std::string_view pointer : twice) {
    if (!pointer.starts_with(kMasters)) continue;
    const auto rest = pointer.substr(kMasters.size());
    // For "/masters/3/status" the rest is "3/status", so `slash` is 1, the index is 3 and the
    // remainder "/status" clears the status. For "/masters/3" there is no slash, `slash` equals
    // the length and the whole entry goes. Repeats in other places inside a master are left as
    // parsed.
    const auto slash = std::min(rest.find('/'), rest.size());
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + slash, index);
    // The digits must fill the whole part before the slash and name an existing element; otherwise
    // the pointer is passed over.
    if (ec != std::errc() || end != rest.data() + slash || index >= masters->size()) continue;
    Value& entry = (*masters)[index];
    if (slash == rest.size()) {
      // The entry becomes null instead of being erased, because erasing would shift the indexes
      // that later pointers use. The object test in the other branch keeps a cleared entry from
      // being given a status again.
      entry = nullptr;
    } else if (rest.substr(slash) == "/status" && entry.is_object()) {
      entry["status"] = nullptr;
    }
  }
  return doc;
}

}  // namespace

qlm_core::Result<Directory, std::string> parse(std::string_view text) {
  auto doc = read_answer(text);
  if (!doc) return fmt::format("invalid JSON: {}", doc.error().text());
  const Value& obj = *doc;
  const Value* version = obj.is_object() ? member(obj, "version") : nullptr;
  // Only an unsigned integer counts as a version; 1.0 and "1" are refused.
  if (!version || !version->is_number_unsigned()) {
    return std::string("not a master directory (no version)");
  }
  if (version->get<std::uint64_t>() != 1) {
    return fmt::format("unsupported directory version {}", version->get<std::uint64_t>());
  }
  const Value* masters = member(obj, "masters");
  if (!masters || !masters->is_array()) return std::string("not a master directory (no masters)");
  Directory out;
  for (const auto& element : *masters) {
    // The limit counts accepted masters, so unusable entries ahead of good ones do not use it up.
    if (out.masters.size() >= kMaxMasters) break;
    auto m = parse_entry(element);
    if (!m) continue;
    // The first master with an id wins. Ids are already in lower case, so "Abc" and "abc" are the
    // same one.
    if (std::any_of(out.masters.begin(), out.masters.end(),
                    [&](const DirectoryMaster& k) { return k.id == m->id; })) {
      continue;
    }
    out.masters.push_back(std::move(*m));
  }
  // An unusable time leaves the default in place and does not fail the whole directory.
  if (const Value* updated = member(obj, "updated_at"); updated && updated->is_number()) {
    const double n = updated->get<double>();
    if (std::isfinite(n) && n >= 0) out.updated_at = seconds_of(n);
  }
  return out;
}

BuiltinHosts builtin_hosts() {
  return builtin_hosts(TARVIK_MAKER_DOMAIN, TARVIK_MAKER_MASTER_HOST, TARVIK_COMMUNITY_MASTER);
}

// The community text is a comma-separated list whose first two places are fixed: "name, owner, a,
// b" gives id "name", domain "owner" and hosts "a" and "b". An empty part keeps its place, so ",
// owner" leaves the id empty, while empty parts among the hosts are dropped.
BuiltinHosts builtin_hosts(std::string_view maker_domain, std::string_view maker_master_host,
                           std::string_view community) {
  BuiltinHosts hosts;
  hosts.maker_domain = qlm_core::text::trim(maker_domain);
  hosts.maker_master_host = qlm_core::text::trim(maker_master_host);
  std::vector<std::string> parts;
  std::string_view rest = community;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    parts.emplace_back(qlm_core::text::trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (parts.size() > 0) hosts.community_id = parts[0];
  if (parts.size() > 1) hosts.community_domain = parts[1];
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (!parts[i].empty()) hosts.community_hosts.push_back(parts[i]);
  }
  return hosts;
}

// Writes the same format that parse reads. Without a host a master gets null for both endpoint
// lists, and parse_entry drops it; with neither configured, the text is still a valid directory
// but yields no masters.
std::string builtin_text(const BuiltinHosts& hosts) {
  const std::string& host = hosts.maker_master_host;
  Value maker = Value::object();
  maker["id"] = "vantro";
  maker["name"] = "vantro";
  maker["operator"] = text_or_null(hosts.maker_domain);
  maker["website"] =
      hosts.maker_domain.empty() ? Value(nullptr) : Value("https://" + hosts.maker_domain);
  maker["description"] = "Every vantro game server, with names and city groups.";
  maker["http"] = host.empty() ? Value(nullptr) : Value::array({"https://" + host + "/v1/servers"});
  maker["udp"] = host.empty() ? Value(nullptr) : Value::array({host + ":27010"});
  maker["games"] = Value::array({10, 20});
  // regions_of stops at "regions" and never reads the "region" given beside it, so the two have to
  // be kept in agreement by hand.
  maker["regions"] = Value::array({"europe"});
  maker["region"] = "Europe";
  maker["status"] = nullptr;

  Value community = Value::object();
  community["id"] = text_or_null(hosts.community_id);
  community["name"] = text_or_null(hosts.community_id);
  community["operator"] = text_or_null(hosts.community_domain);
  community["website"] = nullptr;
  community["description"] = "Community HL1 master server (listed in MasterServers.vdf).";
  community["http"] = nullptr;
  Value udp = Value::array();
  for (const auto& h : hosts.community_hosts) udp.push_back(h + ":27010");
  community["udp"] = udp.empty() ? Value(nullptr) : std::move(udp);
  community["games"] = Value::array({10});
  community["regions"] = Value::array({"world"});
  community["region"] = "Worldwide";
  community["status"] = nullptr;

  Value answer = Value::object();
  answer["version"] = 1;
  answer["updated_at"] = kBuiltinUpdatedAt;
  answer["masters"] = Value::array({std::move(maker), std::move(community)});
  return answer.dump(2);
}

// The environment variable wins over the built-in host. When it is blank or not valid UTF-8 it
// counts as unset. An empty result means there is no address, which fetch reports as kNoAddress
// without sending a request.
std::string api_url() {
  if (const char* value = std::getenv("QLM_MASTERS_API")) {
    const std::string_view text(value);
    if (qlm_core::text::valid_utf8(text)) {
      const auto trimmed = qlm_core::text::trim(text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  const std::string host = TARVIK_MAKER_MASTER_HOST;
  return host.empty() ? std::string() : "https://" + host + "/v1/masters";
}

// The address is taken by value so that it lives in the coroutine's frame across the suspension.
// Transport, HTTP and content failures all end as one text for the caller.
asio::awaitable<qlm_core::Result<std::pair<std::string, Directory>, std::string>> fetch(
    std::string url) {
  using Out = qlm_core::Result<std::pair<std::string, Directory>, std::string>;
  if (url.empty()) co_return Out(std::string(kNoAddress));
  constexpr std::chrono::seconds kLimit(10);
  auto response = co_await qlm_core::master::http_get(std::move(url), kLimit, kMaxBody, kLimit);
  if (!response) co_return Out(response.error().text());
  // A response can arrive and still not be a success, so this second step separates the body from
  // an HTTP failure.
  auto body = std::move(*response).into_success();
  if (!body) co_return Out(body.error().text());
  if (!qlm_core::text::valid_utf8(*body)) co_return Out(std::string("the directory is not UTF-8"));
  // Parsing must finish before the body is moved into the result.
  auto directory = parse(*body);
  if (!directory) co_return Out(std::move(directory).error());
  co_return Out(std::pair{std::move(*body), std::move(*directory)});
}

// Any trouble, from a missing file to a directory that parse refuses, gives nothing, so the caller
// sees a damaged cache as no cache.
std::optional<std::pair<std::int64_t, Directory>> load_cache(
    const std::filesystem::path& config_dir) {
  auto bytes = persist::read_file(config_dir / kCacheFileName);
  if (!bytes) return std::nullopt;
  auto doc = qlm_core::json::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Value* fetched = member(*doc, "fetchedAt");
  if (!fetched) return std::nullopt;
  std::int64_t at = 0;
  // An unsigned number also counts as an integer, so this branch is for negative times alone. The
  // next one takes unsigned values that fit into 64 signed bits, and larger ones void the cache.
  if (fetched->is_number_integer() && !fetched->is_number_unsigned()) {
    at = fetched->get<std::int64_t>();
  } else if (fetched->is_number_unsigned() &&
             fetched->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxSeconds)) {
    at = static_cast<std::int64_t>(fetched->get<std::uint64_t>());
  } else {
    return std::nullopt;
  }
  const Value* answer = member(*doc, "directory");
  if (!answer) return std::nullopt;
  // Going back through text applies the same version check, limits and cleaning as to a fresh
  // answer, so a cache edited by hand gets no easier treatment.
  auto directory = parse(answer->dump());
  if (!directory) return std::nullopt;
  return std::pair{at, std::move(*directory)};
}

qlm_core::Result<void, std::string> save_cache(const std::filesystem::path& config_dir,
                                               std::int64_t fetched_at, std::string_view answer) {
  // Stores the whole answer, including entries and fields that parse would drop, so a later reader
  // can judge them anew. Repeated keys are already settled here, which lets load_cache use the
  // plain parser; text that is not JSON is refused before the old file is touched.
  auto doc = read_answer(answer);
  if (!doc) return doc.error().text();
  Value obj = Value::object();
  obj["fetchedAt"] = fetched_at;
  obj["directory"] = std::move(*doc);
  if (auto written = persist::write_atomic(config_dir / kCacheFileName, persist::pretty_json(obj));
      !written) {
    return written.error().text();
  }
  return qlm_core::Ok{};
}

}  // namespace sources::directory

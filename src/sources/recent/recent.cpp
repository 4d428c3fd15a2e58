/*
 * Keeps a bounded, newest-first list of servers that were viewed or connected to, and mirrors it
 * in recent.json. Text read by load goes through parse, which drops single elements that do not
 * fit but refuses the text as a whole when its structure is wrong. Both record and clear end in
 * save, so a change in memory is followed at once by an attempt to write it. A file that could not
 * be read or parsed sets backup_, which makes save copy it aside before replacing it.
 */
#include "sources/recent/recent.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/json/strict.h"
#include "core/text/utf8.h"
#include "model/server/address.h"
#include "persist/files.h"
#include "persist/json_text.h"

namespace sources::recent {

namespace fs = std::filesystem;
using qlm_core::json::Value;

namespace {

constexpr std::string_view kServersPrefix = "/servers/";

// Doubles as the validity test for engine text: read_element drops an element that gives none
// here, and entries skips such a row. The match is exact, so "Source" is not accepted.
std::optional<qlm_core::a2s::Engine> engine_of(std::string_view text) {
  if (text == "source") return qlm_core::a2s::Engine::Source;
  if (text == "goldsrc") return qlm_core::a2s::Engine::GoldSrc;
  return std::nullopt;
}

// A whole number that fits T; null and absent are handled by the caller.
template <typename T>
std::optional<T> whole(const Value& v) {
  // This test comes first because is_number_integer is also true for unsigned values, and reading
  // one above the int64 range as int64 would change it. With T as uint32, 4294967296 is turned
  // down here.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // For an unsigned T the minimum is 0, so -1 stops here and the cast to uint64 below sees no
    // negative number.
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::nullopt;
    if constexpr (std::is_unsigned_v<T>) {
      if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(n);
  }
  // Strings, null and floating-point numbers end here, even 3.0.
  return std::nullopt;
}

// Reads an optional member: absent or null is none, a wrong type fails the element.
template <typename T>
bool optional_whole(const Value* v, std::optional<T>& out) {
  if (!v || v->is_null()) return true;
  out = whole<T>(*v);
  return out.has_value();
}

// One element in object or array form; none when it does not fit the format.
std::optional<RecentServer> read_element(const Value& element) {
  const Value* fields[6] = {};
  // The order is also the layout of the array form, and the fixed indexes below depend on it.
  static constexpr const char* kKeys[6] = {"address",       "engine",     "name",
                                           "lastConnected", "lastViewed", "connections"};
  if (element.is_object()) {
    for (std::size_t i = 0; i < 6; ++i) {
      auto it = element.find(kKeys[i]);
      if (it != element.end()) fields[i] = &*it;
    }
  } else if (element.is_array()) {
    // A shorter array leaves the remaining pointers null, which reads like absent members; items
    // past the sixth are ignored.
    for (std::size_t i = 0; i < 6 && i < element.size(); ++i) fields[i] = &element[i];
  } else {
    return std::nullopt;
  }
  if (!fields[0] || !fields[0]->is_string() || !fields[1] || !fields[1]->is_string()) {
    return std::nullopt;
  }
  RecentServer server;
  auto address = model::server::parse_address(fields[0]->get_ref<const std::string&>());
  if (!address) return std::nullopt;
  server.address = std::move(*address);
  server.engine = fields[1]->get<std::string>();
  if (!engine_of(server.engine)) return std::nullopt;
  if (fields[2] && !fields[2]->is_null()) {
    if (!fields[2]->is_string()) return std::nullopt;
    server.name = fields[2]->get<std::string>();
  }
  if (!optional_whole(fields[3], server.lastConnected)) return std::nullopt;
  if (!optional_whole(fields[4], server.lastViewed)) return std::nullopt;
  // Absent keeps the default of 0, but null is not a whole number and drops the element, unlike a
  // null name or time.
  if (fields[5]) {
    auto n = whole<std::uint32_t>(*fields[5]);
    if (!n) return std::nullopt;
    server.connections = *n;
  }
  return server;
}

// The index of an element of "servers" named by a JSON pointer, or none for any other place.
std::optional<std::size_t> element_index(std::string_view pointer) {
  if (!pointer.starts_with(kServersPrefix)) return std::nullopt;
  pointer.remove_prefix(kServersPrefix.size());
  if (pointer.empty()) return std::nullopt;
  std::size_t n = 0;
  // "/servers/12" gives 12, while "/servers/12/name" stops at the slash and gives none, which
  // makes parse refuse the whole text.
  for (char c : pointer) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Failures are kept for the views and printed as a line, like those of the other files.
void print_error(const std::optional<std::string>& error) {
  if (error) fmt::print(stderr, "[recent] {}\n", *error);
}

Value to_json(const RecentServer& s) {
  Value v = Value::object();
  v["address"] = s.address;
  v["engine"] = s.engine;
  // Absent values are left out, not written as null; read_element turns a missing member back into
  // none.
  if (s.name) v["name"] = *s.name;
  if (s.lastConnected) v["lastConnected"] = *s.lastConnected;
  if (s.lastViewed) v["lastViewed"] = *s.lastViewed;
  v["connections"] = s.connections;
  return v;
}

}  // namespace

std::int64_t RecentServer::recency() const {
  return std::max(lastConnected.value_or(0), lastViewed.value_or(0));
}

qlm_core::Result<std::vector<RecentServer>, std::string> parse(std::string_view text) {
  // Duplicate keys inside an element drop that element only; anywhere else the whole file
  // is refused with the strict reader's text.
  std::vector<std::string> duplicates;
  auto parsed =
      qlm_core::json::parse(text, {.reject_duplicates = false, .duplicates = &duplicates});
  if (!parsed) return fmt::format("recent.json: {}", parsed.error().text());
  std::unordered_set<std::size_t> bad;
  for (const auto& pointer : duplicates) {
    auto index = element_index(pointer);
    if (!index) {
      // Parsed again with the default options just to obtain the error text; the fixed text covers
      // a second pass that succeeds.
      auto strict = qlm_core::json::parse(text);
      return fmt::format("recent.json: {}",
                         strict ? std::string("duplicate key") : strict.error().text());
    }
    bad.insert(*index);
  }
  const Value& root = *parsed;
  // For a root that is not an object, list is only a placeholder, and the test below stops before
  // using it.
  auto list = root.is_object() ? root.find("servers") : root.end();
  if (!root.is_object() || list == root.end() || !list->is_array()) {
    return std::string("recent.json: no \"servers\" list");
  }
  std::vector<RecentServer> servers;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // The indexes are positions in the JSON list, so they are compared with i and not with the
    // size of servers, which lags behind once an element is dropped.
    if (bad.contains(i)) continue;
    if (auto server = read_element((*list)[i])) servers.push_back(std::move(*server));
  }
  // Must precede the loop below: of two elements for one address with times 100 and 300, the 300
  // one is met first and kept, and the cap cuts the oldest. Equal times stay in file order.
  std::stable_sort(servers.begin(), servers.end(),
                   [](const auto& a, const auto& b) { return a.recency() > b.recency(); });
  std::vector<RecentServer> kept;
  std::unordered_set<std::string> seen;
  for (auto& server : servers) {
    if (kept.size() == kMaxServers) break;
    if (!seen.insert(server.address).second) continue;
    kept.push_back(std::move(server));
  }
  return kept;
}

Recent Recent::load(const fs::path& dir) {
  Recent recent;
  recent.dir_ = dir;
  auto text = persist::read_text(dir / kFileName);
  if (!text) {
    // A missing file is an empty history: no error is set and there is nothing to back up.
    if (text.error().not_found()) return recent;
    recent.error_ = fmt::format("recent.json: {}", text.error().text());
    // Whatever is there is not ours to lose: it is copied aside before a save replaces it.
    recent.backup_ = true;
    print_error(recent.error_);
    return recent;
  }
  auto servers = parse(*text);
  if (servers) {
    recent.servers_ = std::move(*servers);
  } else {
    recent.error_ = servers.error();
    recent.backup_ = true;
    print_error(recent.error_);
  }
  return recent;
}

std::string Recent::serialize() const {
  Value root = Value::object();
  root["version"] = 1;
  Value list = Value::array();
  for (const auto& s : servers_) list.push_back(to_json(s));
  root["servers"] = std::move(list);
  return persist::pretty_json(root);
}

void Recent::save() {
  const fs::path path = dir_ / kFileName;
  if (backup_) {
    // Without the copy the unreadable file would be lost; the write waits for a save
    // whose copy succeeds.
    auto copied = persist::copy_file(path, dir_ / fmt::format("{}.bad", kFileName));
    // A file that is not there needs no copy, so not_found lets the write go ahead.
    if (!copied && !copied.error().not_found()) {
      error_ = fmt::format("Could not save recent.json: could not back up the old file: {}",
                           copied.error().text());
      print_error(error_);
      return;
    }
    // Cleared after the first copy, so later saves do not copy the newly written list to
    // recent.json.bad.
    backup_ = false;
  }
  auto written = persist::write_atomic(path, serialize());
  if (!written) {
    error_ = fmt::format("Could not save recent.json: {}", written.error().text());
    print_error(error_);
  } else {
    // Success also clears an error left by load or by an earlier save.
    error_.reset();
  }
}

void Recent::record(bool viewed, std::string_view address, qlm_core::a2s::Engine engine,
                    std::optional<std::string_view> name, std::int64_t now) {
  auto canonical = model::server::parse_address(address);
  if (!canonical) return;
  RecentServer server;
  auto it = std::find_if(servers_.begin(), servers_.end(),
                         [&](const RecentServer& s) { return s.address == *canonical; });
  if (it != servers_.end()) {
    // Moved out before erase, which invalidates the iterator. Reusing the old record keeps its
    // name, its other time and its connection count.
    server = std::move(*it);
    servers_.erase(it);
  } else {
    server.address = *canonical;
  }
  // The text must be one that engine_of knows, or entries would skip the row.
  server.engine = std::string(model::server::engine_name(engine));
  if (name) {
    auto trimmed = qlm_core::text::trim(*name);
    // A missing or blank name leaves the remembered one in place.
    if (!trimmed.empty()) server.name = std::string(trimmed);
  }
  if (viewed) {
    server.lastViewed = now;
  } else {
    server.lastConnected = now;
    // The count stays at its maximum instead of wrapping to 0.
    if (server.connections < std::numeric_limits<std::uint32_t>::max()) ++server.connections;
  }
  // The front position stands for newest without comparing now with the other times; the resize
  // then drops from the old end.
  servers_.insert(servers_.begin(), std::move(server));
  if (servers_.size() > kMaxServers) servers_.resize(kMaxServers);
  save();
}

void Recent::clear() {
  servers_.clear();
  save();
}

std::vector<model::server::Entry> Recent::entries() const {
  std::vector<model::server::Entry> out;
  out.reserve(servers_.size());
  for (const auto& s : servers_) {
    auto engine = engine_of(s.engine);
    if (!engine) continue;
    auto entry = model::server::Entry::make(s.address, *engine);
    // One connect is enough for "Connected", even when a later view is the newer event.
    entry.group = s.lastConnected ? "Connected" : "Viewed";
    model::server::SourceReport report;
    report.name = s.name;
    entry.report = std::move(report);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace sources::recent

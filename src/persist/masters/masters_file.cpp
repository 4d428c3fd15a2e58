/*
 * Turns the text of masters.json into a MastersFile and back, and edits the master lists in
 * between. Typed input and stored entries pass through the same parse_master, so an endpoint read
 * from disk meets the same checks as one just entered. Identity rests on Master::key(): it removes
 * duplicates while reading, finds the entry to relabel in add_custom, and forms the ids that
 * lookups, switching and removal use. Reading skips entries it cannot use instead of failing, and
 * carries unknown keys along so that serialize writes them back. After a load that reports damage,
 * copy_damaged has to run before save_file if the old bytes are to be kept.
 */
#include "persist/masters/masters_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/text/utf8.h"
#include "model/text/text.h"
#include "persist/json_text.h"

namespace persist::masters {

namespace {

namespace fs = std::filesystem;
using qlm_core::json::Value;

constexpr std::string_view kUseHostPort = "Use host:port, ip:port or an http(s):// URL";
constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxListedTexts = 64;

// Bytes that do not decode are stepped over one at a time and do not count as space;
// parse_master's host and digit checks refuse them afterwards.
bool has_space(std::string_view text) {
  while (!text.empty()) {
    auto c = qlm_core::text::pop_char(text);
    if (!c) {
      text.remove_prefix(1);
      continue;
    }
    if (qlm_core::text::is_space(*c)) return true;
  }
  return false;
}

bool starts_with_url_scheme(std::string_view input) {
  const auto lower = model::text::ascii_lower(input.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::string cut_label(std::string_view text) {
  return std::string(qlm_core::text::take_chars(text, kMaxLabelChars));
}

// The texts of a "url" or "address" member: one text, or the first 64 texts of an array.
void collect_texts(const Value* v, std::vector<std::string>& out) {
  if (!v) return;
  if (v->is_string()) {
    out.push_back(v->get<std::string>());
  } else if (v->is_array()) {
    std::size_t taken = 0;
    for (const auto& item : *v) {
      // Items that are not strings are skipped without counting towards the limit.
      if (!item.is_string()) continue;
      out.push_back(item.get<std::string>());
      if (++taken == kMaxListedTexts) break;
    }
  }
}

const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Builds one custom master from a "masters" element, or nothing when none of its texts passes
// parse_master. The form of each text decides its kind, not the member it came from: a host and
// port listed under "url" still ends up in udp.
std::optional<CustomMaster> read_custom(const Value& obj) {
  const Value* label_v = member(obj, "label");
  const std::string label = label_v && label_v->is_string() ? label_v->get<std::string>() : "";
  const Value* enabled_v = member(obj, "enabled");
  const bool enabled = enabled_v && enabled_v->is_boolean() && enabled_v->get<bool>();

  std::vector<std::string> texts;
  collect_texts(member(obj, "url"), texts);
  collect_texts(member(obj, "address"), texts);
  std::vector<Master> kept;
  std::vector<std::string> keys;
  std::size_t http = 0, udp = 0;
  for (const auto& text : texts) {
    auto master = parse_master(label, text);
    if (!master) continue;
    auto key = master->key();
    // Repeats are dropped before the limit is checked, so they use up none of the 8 places of
    // their kind.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    auto& count = master->kind == MasterKind::Http ? http : udp;
    // Goes on instead of stopping, because the other kind may still have room: after 8 URLs, a
    // later udp address is still kept.
    if (count >= kMaxEndpoints) continue;
    ++count;
    keys.push_back(std::move(key));
    kept.push_back(std::move(*master));
  }
  if (kept.empty()) return std::nullopt;

  CustomMaster custom;
  // The first URL becomes the main endpoint, even when an address precedes it; without a URL it is
  // the first address. The main endpoint is therefore also the first of its own list.
  auto main = std::find_if(kept.begin(), kept.end(),
                           [](const Master& m) { return m.kind == MasterKind::Http; });
  custom.master = main != kept.end() ? *main : kept.front();
  for (const auto& m : kept)
    (m.kind == MasterKind::Http ? custom.http : custom.udp).push_back(m.endpoint);
  custom.enabled = enabled;
  // A known key with a value of the wrong type is not kept here either, so it is lost on the next
  // save.
  for (const auto& [key, value] : obj.items()) {
    if (key == "label" || key == "url" || key == "address" || key == "enabled") continue;
    custom.extra.emplace_back(key, value);
  }
  return custom;
}

// One text, or an array of texts when there are several; nothing when there is none.
std::optional<Value> one_or_array(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  if (texts.size() == 1) return Value(texts.front());
  Value list = Value::array();
  for (const auto& t : texts) list.push_back(t);
  return list;
}

fs::path file_path(const fs::path& config_dir) {
  return config_dir / kFileName;
}

}  // namespace

std::string Master::key() const {
  // URLs compare with their case intact, so two that differ only in case are different masters.
  // The prefix keeps the two kinds from ever sharing a key.
  if (kind == MasterKind::Http) return "url:" + endpoint;
  return "udp:" + model::text::ascii_lower(endpoint);
}

qlm_core::Result<Master, std::string> parse_master(std::string_view label_text,
                                                   std::string_view input_text) {
  const std::string label = cut_label(qlm_core::text::trim(label_text));
  const std::string_view input = qlm_core::text::trim(input_text);
  if (input.empty()) return std::string("Enter a master address or URL");

  if (starts_with_url_scheme(input)) {
    if (input.size() > kMaxUrlBytes) return std::string("URL is too long");
    auto rest = input.substr(input.find("://") + 3);
    // Without a path, query or fragment find_first_of gives npos, and min turns that into the
    // whole rest. From "host:80/list?a" the authority is "host:80", which also serves as the label
    // when none was given.
    const auto authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (authority.empty()) return std::string("URL has no host");
    return Master{MasterKind::Http, label.empty() ? cut_label(authority) : label,
                  std::string(input)};
  }

  if (has_space(input)) return std::string("Address must not contain spaces");
  std::string_view host = input;
  std::uint32_t port = kDefaultMasterPort;
  // The last colon splits off the port; any earlier colon stays in the host and is refused by the
  // character check below.
  if (const auto colon = input.rfind(':'); colon != std::string_view::npos) {
    host = input.substr(0, colon);
    const auto digits = input.substr(colon + 1);
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. "70000"
    // passes here and gets the range message later, while "00080" becomes 80 and is stored that
    // way.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::string(kUseHostPort);
    }
    port = 0;
    for (char c : digits) port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  const bool host_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
  if (!host_ok) return std::string(kUseHostPort);
  if (port == 0 || port > 65535) return std::string("Port must be 1-65535");
  // host_ok has already ruled out an empty host, which front() and back() need.
  if (host.front() == '.' || host.front() == '-' || host.back() == '.') {
    return std::string("Invalid host");
  }
  std::string endpoint = fmt::format("{}:{}", model::text::ascii_lower(host), port);
  // Braced initialisers run left to right, so the label is cut from endpoint before endpoint is
  // moved away.
  return Master{MasterKind::Udp, label.empty() ? cut_label(endpoint) : label, std::move(endpoint)};
}

CustomMaster CustomMaster::make(Master master, bool enabled) {
  CustomMaster custom;
  (master.kind == MasterKind::Http ? custom.http : custom.udp).push_back(master.endpoint);
  // The move comes after the endpoint has been copied into its list; the other way round the list
  // would get a moved-from string.
  custom.master = std::move(master);
  custom.enabled = enabled;
  return custom;
}

std::string CustomMaster::id() const {
  return "custom:" + master.key();
}

qlm_core::Result<MastersFile, std::string> MastersFile::parse(std::string_view text) {
  auto doc = qlm_core::json::parse(text);
  if (!doc) {
    const auto& e = doc.error();
    if (e.line == 0) return e.description;
    return e.text();
  }
  if (!doc->is_object()) return std::string("not a JSON object");
  MastersFile out;
  const Value& obj = *doc;
  // A "masters" member that is missing or not an array leaves the list empty and is no error.
  if (const Value* list = member(obj, "masters"); list && list->is_array()) {
    std::vector<std::string> main_keys;
    for (const auto& item : *list) {
      if (out.custom.size() >= kMaxCustom) break;
      if (!item.is_object()) continue;
      auto custom = read_custom(item);
      if (!custom) continue;
      auto key = custom->master.key();
      // Only main endpoints are compared, so two masters may share a secondary one. The first
      // entry in the file wins.
      if (std::find(main_keys.begin(), main_keys.end(), key) != main_keys.end()) continue;
      main_keys.push_back(std::move(key));
      out.custom.push_back(std::move(*custom));
    }
  }
  if (const Value* ids = member(obj, "enabledMasters"); ids && ids->is_array()) {
    std::size_t taken = 0;
    for (const auto& item : *ids) {
      if (taken >= kMaxEnabled) break;
      if (!item.is_string()) continue;
      const auto id = qlm_core::text::trim(item.get_ref<const std::string&>());
      if (id.empty() || id.size() > kMaxIdBytes) continue;
      out.enabled_masters.emplace(id);
      // Repeated ids count too, although the set keeps one of them.
      ++taken;
    }
  }
  for (const auto& [key, value] : obj.items()) {
    if (key == "version" || key == "masters" || key == "enabledMasters") continue;
    out.extra.emplace_back(key, value);
  }
  return out;
}

std::string MastersFile::serialize() const {
  Value obj = Value::object();
  obj["version"] = 1;
  Value list = Value::array();
  for (std::size_t i = 0; i < custom.size() && i < kMaxCustom; ++i) {
    const auto& c = custom[i];
    Value m = Value::object();
    // A label that parse_master derived from the endpoint is written like a typed one, so it stays
    // fixed from then on.
    m["label"] = c.master.label;
    if (auto url = one_or_array(c.http)) m["url"] = std::move(*url);
    if (auto address = one_or_array(c.udp)) m["address"] = std::move(*address);
    if (c.enabled) m["enabled"] = true;
    // read_custom keeps the four known keys out of extra, so for entries it read this overwrites
    // nothing written above.
    for (const auto& [key, value] : c.extra) m[key] = value;
    list.push_back(std::move(m));
  }
  obj["masters"] = std::move(list);
  Value ids = Value::array();
  for (const auto& id : enabled_masters) {
    if (ids.size() >= kMaxEnabled) break;
    ids.push_back(id);
  }
  obj["enabledMasters"] = std::move(ids);
  for (const auto& [key, value] : extra) obj[key] = value;
  return persist::pretty_json(obj);
}

std::optional<std::string> MastersFile::add_custom(Master master) {
  const std::string key = master.key();
  for (auto& c : custom) {
    if (c.master.key() != key) continue;
    // The endpoint lists and extra keys of the existing entry stay as they are.
    c.master = std::move(master);
    c.enabled = true;
    return c.id();
  }
  // Checked only after the search, so a known master can still be relabelled when the list is
  // full.
  if (custom.size() >= kMaxCustom) return std::nullopt;
  custom.push_back(CustomMaster::make(std::move(master), true));
  return custom.back().id();
}

const CustomMaster* MastersFile::custom_by_id(std::string_view id) const {
  for (const auto& c : custom) {
    if (c.id() == id) return &c;
  }
  return nullptr;
}

// The pointer leads into the custom vector, so adding or removing a custom master may invalidate
// it.
CustomMaster* MastersFile::custom_by_id(std::string_view id) {
  for (auto& c : custom) {
    if (c.id() == id) return &c;
  }
  return nullptr;
}

bool MastersFile::set_enabled(std::string_view id, bool on) {
  // exchange gives the old state, which differs from `on` exactly when something changed.
  if (auto* c = custom_by_id(id)) return std::exchange(c->enabled, on) != on;
  // Keeps the id of a custom master that no longer exists out of the directory set.
  if (id.starts_with("custom:")) return false;
  if (!on) return enabled_masters.erase(std::string(id)) > 0;
  if (enabled_masters.size() >= kMaxEnabled) return false;
  return enabled_masters.insert(std::string(id)).second;
}

bool MastersFile::remove_custom(std::string_view id) {
  return std::erase_if(custom, [&](const CustomMaster& c) { return c.id() == id; }) > 0;
}

Loaded load_file(const fs::path& config_dir) {
  Loaded out;
  const fs::path path = file_path(config_dir);
  // Text only: a file that is not UTF-8 is refused before its bytes could reach a message.
  auto bytes = persist::read_text(path, kMaxFileBytes);
  if (!bytes) {
    if (bytes.error().not_found()) return out;
    out.error = fmt::format("Could not read {}: {}", path.string(), bytes.error().text());
    out.damaged = true;
    return out;
  }
  auto parsed = MastersFile::parse(*bytes);
  if (!parsed) {
    out.error = fmt::format("Could not read {}: {}", path.string(), parsed.error());
    out.damaged = true;
    return out;
  }
  out.file = std::move(*parsed);
  return out;
}

IoResult save_file(const fs::path& config_dir, const MastersFile& file) {
  return persist::write_atomic(file_path(config_dir), file.serialize());
}

fs::path damaged_copy_path(const fs::path& config_dir) {
  return config_dir / "masters.json.bad";
}

IoResult copy_damaged(const fs::path& config_dir) {
  const fs::path from = file_path(config_dir);
  std::error_code ec;
  const bool there = fs::exists(from, ec);
  // exists also gives false when the lookup fails, so without this check a failure would pass for
  // a missing file.
  if (ec) return IoError::from(ec);
  if (!there) return qlm_core::Ok{};
  return persist::copy_file(from, damaged_copy_path(config_dir));
}

}  // namespace persist::masters

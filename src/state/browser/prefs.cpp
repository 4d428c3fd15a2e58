/*
 * Converts the shared browser filters between a Shared record and JSON text on disk. Loading reads
 * the text and checks it field by field; a rejected record makes load_prefs fall back to a default
 * Shared. Saving builds a JSON object and passes its text to an atomic write. The country is
 * settled last, because whether it is kept depends on the region read before it.
 */
#include "state/browser/prefs.h"

#include <fmt/format.h>
#include <cstdio>

#include "core/json/strict.h"
#include "model/text/text.h"
#include "persist/files.h"
#include "persist/json_text.h"

namespace state::browser {

namespace {

using qlm_core::json::Value;
using qlm_core::region::Region;

// The order is part of the format: an array record is read by position, and parse_prefs addresses
// the fields by these same indices.
constexpr const char* kKeys[6] = {"game", "steamGame", "country", "region", "map", "maxPing"};

// Accepts 0 to 4294967295 from either integer kind. -1, 4294967296 and numbers held as floats give
// nullopt.
std::optional<std::uint32_t> whole_u32(const Value& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// null or a whole number; false when the value is neither.
bool optional_u32(const Value* v, std::optional<std::uint32_t>& out) {
  if (!v || v->is_null()) return true;
  out = whole_u32(*v);
  return out.has_value();
}

}  // namespace

std::optional<Shared> parse_prefs(std::string_view text) {
  auto parsed = qlm_core::json::parse(text);
  if (!parsed) return std::nullopt;
  const Value& root = *parsed;
  const Value* fields[6] = {};
  if (root.is_object()) {
    for (std::size_t i = 0; i < 6; ++i) {
      auto it = root.find(kKeys[i]);
      if (it != root.end()) fields[i] = &*it;
    }
  } else if (root.is_array()) {
    // A shorter array leaves the remaining pointers null, which reads as missing; elements past
    // the sixth are ignored.
    for (std::size_t i = 0; i < 6 && i < root.size(); ++i) fields[i] = &root[i];
  } else {
    return std::nullopt;
  }
  Shared shared;
  if (!optional_u32(fields[0], shared.game)) return std::nullopt;
  if (fields[1]) {
    auto n = whole_u32(*fields[1]);
    if (!n) return std::nullopt;
    // A stored 0 means the default, so 0 becomes 10. Unlike game and maxPing, an explicit null
    // here rejects the record.
    shared.steamGame = *n == 0 ? kDefaultSteamGame : *n;
  }
  if (fields[2] && !fields[2]->is_null()) {
    if (!fields[2]->is_string()) return std::nullopt;
    shared.country = fields[2]->get<std::string>();
  }
  // The region is lenient: a wrong type, an unknown id or World leaves it unset and the rest of
  // the record survives.
  if (fields[3] && fields[3]->is_string()) {
    auto region = Region::from_id(fields[3]->get_ref<const std::string&>());
    if (region && *region != Region::World) shared.region = region;
  }
  if (fields[4]) {
    if (!fields[4]->is_string()) return std::nullopt;
    shared.map = model::text::lower(model::text::trim(fields[4]->get_ref<const std::string&>()));
  }
  if (!optional_u32(fields[5], shared.maxPing)) return std::nullopt;
  if (shared.country) {
    std::string code = model::text::lower(*shared.country);
    // A country that does not fit is dropped without rejecting the record. "DE" becomes "de" and
    // stays if no region is set or its location is in that region; "deu" fails on length.
    const bool fits =
        code.size() == 2 && (!shared.region || Region::of_location(code) == shared.region);
    shared.country = fits ? std::optional(std::move(code)) : std::nullopt;
  }
  return shared;
}

Shared load_prefs(const std::filesystem::path& config_dir) {
  auto text = persist::read_text(config_dir / kPrefsFile);
  if (!text) return {};
  return parse_prefs(*text).value_or(Shared{});
}

std::string prefs_text(const Shared& shared) {
  Value root = Value::object();
  root["game"] = shared.game ? Value(*shared.game) : Value(nullptr);
  root["steamGame"] = shared.steamGame;
  root["country"] = shared.country ? Value(*shared.country) : Value(nullptr);
  if (shared.region) root["region"] = std::string(shared.region->id());
  root["map"] = shared.map;
  root["maxPing"] = shared.maxPing ? Value(*shared.maxPing) : Value(nullptr);
  return persist::pretty_json(root);
}

void save_prefs(const std::filesystem::path& config_dir, const Shared& shared) {
  auto written = persist::write_atomic(config_dir / kPrefsFile, prefs_text(shared));
  if (!written) {
    std::fprintf(
        stderr, "%s\n",
        fmt::format("[browser] could not save {}: {}", kPrefsFile, written.error().text()).c_str());
  }
}

}  // namespace state::browser

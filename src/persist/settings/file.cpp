/*
 * Reads and writes the settings JSON by walking the NUMBERS and TOGGLES tables, whose rows supply
 * the key, getter and setter of each value. Parsing starts from default Settings and overwrites
 * what the text holds in usable form, while unknown keys collect in extra. The caller hands that
 * extra back to save, or those keys are lost. Saving makes no copy of a damaged file by itself;
 * backup_damaged is a separate step to run first.
 */
#include "persist/settings/file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "persist/json_text.h"

namespace persist::settings {

namespace {

using qlm_core::json::Value;

// Rows stored elsewhere count as unknown, so a value found under such a key goes to extra and is
// written back unchanged.
bool is_known_key(const std::string& key) {
  if (key == "version") return true;
  for (const auto& row : NUMBERS) {
    if (!row.stored_elsewhere && row.key == key) return true;
  }
  for (const auto& row : TOGGLES) {
    if (!row.stored_elsewhere && row.key == key) return true;
  }
  return false;
}

// A JSON number as an unsigned 32-bit value, saturating; nullopt when it is not finite.
std::optional<std::uint32_t> to_u32(const Value& v) {
  constexpr std::uint32_t kMax = 0xFFFFFFFFu;
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    return n > kMax ? kMax : static_cast<std::uint32_t>(n);
  }
  // Negative and fractional numbers come this way: 2.5 gives 3 and -3 gives 0. The limits are
  // tested before the cast, since converting a double outside the target's range is undefined.
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  d = std::round(d);  // halves away from zero
  if (d <= 0) return 0u;
  if (d >= static_cast<double>(kMax)) return kMax;
  return static_cast<std::uint32_t>(d);
}

}  // namespace

Loaded parse(std::string_view text) {
  Loaded out;
  // Settings files were never checked for repeated keys; the last one wins.
  auto doc = qlm_core::json::parse(text, {.reject_duplicates = false});
  if (!doc || !doc->is_object()) {
    out.not_object = true;
    return out;
  }
  const Value& obj = *doc;
  for (const auto& row : NUMBERS) {
    if (row.stored_elsewhere) continue;
    auto it = obj.find(row.key);
    // A known key of the wrong type keeps its default and does not reach extra, so the next save
    // replaces it.
    if (it == obj.end() || !it->is_number()) continue;
    auto value = to_u32(*it);
    if (!value) continue;
    // For rows with a zero_text, 0 is kept even below the minimum. Otherwise the value is clamped:
    // in a row from 5 to 60, 0 becomes 5 and 90 becomes 60.
    if (*value == 0 && row.zero_text) {
      row.set(out.settings, 0);
    } else {
      row.set(out.settings, std::clamp(*value, row.min, row.max));
    }
  }
  for (const auto& row : TOGGLES) {
    if (row.stored_elsewhere) continue;
    auto it = obj.find(row.key);
    if (it != obj.end() && it->is_boolean()) row.set(out.settings, it->get<bool>());
  }
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!is_known_key(it.key())) out.extra[it.key()] = it.value();
  }
  return out;
}

Loaded load(const std::filesystem::path& config_dir) {
  auto text = read_text(config_dir / kFileName);
  if (!text) {
    if (!text.error().not_found()) {
      std::fprintf(stderr, "[settings] could not read %s: %s\n", kFileName,
                   text.error().text().c_str());
      // Marks the defaults as standing in for a file that exists, unlike the plain defaults given
      // for a missing one.
      Loaded out;
      out.unreadable = true;
      return out;
    }
    return {};
  }
  return parse(*text);
}

std::string serialize(const Settings& settings, const Value& extra) {
  Value obj = Value::object();
  obj["version"] = 1;
  for (const auto& row : TOGGLES) {
    if (!row.stored_elsewhere) obj[std::string(row.key)] = row.get(settings);
  }
  for (const auto& row : NUMBERS) {
    if (!row.stored_elsewhere) obj[std::string(row.key)] = row.get(settings);
  }
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      // Values from the tables and the version win over an extra key of the same name.
      if (!obj.contains(it.key())) obj[it.key()] = it.value();
    }
  }
  return pretty_json(obj);
}

// Only a failed write of the copy is an error here; a failed read reports success, so a caller
// that stops on errors still goes on to save.
IoResult backup_damaged(const std::filesystem::path& config_dir) {
  const auto from = config_dir / kFileName;
  auto bytes = persist::read_file(from);
  if (!bytes) {
    if (bytes.error().not_found()) return qlm_core::Ok{};
    // What cannot be read cannot be kept; the save replaces it all the same.
    std::fprintf(stderr, "[settings] could not copy %s aside: %s; it is replaced\n", kFileName,
                 bytes.error().text().c_str());
    return qlm_core::Ok{};
  }
  return write_atomic(config_dir / (std::string(kFileName) + ".bad"), *bytes);
}

IoResult save(const std::filesystem::path& config_dir, const Settings& settings,
              const Value& extra) {
  return write_atomic(config_dir / kFileName, serialize(settings, extra));
}

}  // namespace persist::settings

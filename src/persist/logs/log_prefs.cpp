/*
 * Keeps the log listener's settings in a JSON file. load reads the text under a size limit, lets
 * damage judge it as a whole, and only then has parse pick out the keys. A bad key thus costs only
 * its own setting, while a broken document costs all of them and is reported.
 */
#include "persist/logs/log_prefs.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/json/strict.h"
#include "persist/json_text.h"

namespace persist::logs {

using qlm_core::json::Value;

LogPrefs parse(std::string_view text) {
  LogPrefs prefs;
  auto parsed = qlm_core::json::parse(text);
  if (!parsed || !parsed->is_object()) return prefs;
  const Value& obj = *parsed;
  if (auto it = obj.find("port"); it != obj.end()) {
    // Whole numbers only: 27015.0 as a float is not a port, nor is "27015".
    if (it->is_number_unsigned() && it->get<std::uint64_t>() < 65536)
      prefs.port = static_cast<std::uint16_t>(it->get<std::uint64_t>());
  }
  // The type test comes first because get throws on a value of another type.
  if (auto it = obj.find("upnp"); it != obj.end() && it->is_boolean()) prefs.upnp = it->get<bool>();
  if (auto it = obj.find("publicIp"); it != obj.end() && it->is_string()) {
    const auto& ip = it->get_ref<const std::string&>();
    if (is_ipv4(ip)) prefs.public_ip = ip;
  }
  return prefs;
}

// parse gives defaults without saying why, so load calls this first to have a reason to print. The
// text is parsed twice as a result.
std::optional<std::string> damage(std::string_view text) {
  auto parsed = qlm_core::json::parse(text);
  if (!parsed) return parsed.error().text();
  if (!parsed->is_object()) return std::string("not a JSON object");
  return std::nullopt;
}

std::string serialize(const LogPrefs& prefs) {
  Value obj = Value::object();
  obj["version"] = 1;
  obj["port"] = prefs.port;
  obj["upnp"] = prefs.upnp;
  obj["publicIp"] = prefs.public_ip;
  return persist::pretty_json(obj);
}

LogPrefs load(const std::filesystem::path& config_dir) {
  auto text = persist::read_text(config_dir / kLogsFile, kMaxLogsFileBytes);
  if (!text) {
    // No file exists before the first save, so this case is not worth a log line.
    if (text.error().not_found()) return LogPrefs{};
    fmt::print(stderr, "[logs] could not read {}, using the defaults: {}\n", kLogsFile,
               text.error().text());
    std::fflush(stderr);
    return LogPrefs{};
  }
  if (auto problem = damage(*text)) {
    fmt::print(stderr, "[logs] {} is damaged, using the defaults: {}\n", kLogsFile, *problem);
    std::fflush(stderr);
    return LogPrefs{};
  }
  return parse(*text);
}

persist::IoResult save(const std::filesystem::path& config_dir, const LogPrefs& prefs) {
  return persist::write_atomic(config_dir / kLogsFile, serialize(prefs));
}

bool is_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part means a leading, trailing or doubled dot. The three-digit cap keeps value at
    // 999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Leading zeros pass and count as decimal: "010" is 10.
    if (value > 255) return false;
    // Stops at a fifth part; "1.2.3" ends the loop with three and fails the final test.
    if (++parts > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace persist::logs

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "persist/files.h"

// The log listener's file, logs.json: port, UPnP switch and the manual public address.
// Kept beside the log state until the persistence module of the log listener takes it over.
namespace state::logs {

struct LogPrefs {
  std::uint16_t port = 0;  // 0: the listener picks a free port and remembers it
  bool upnp = false;
  std::string public_ip;  // empty or a dotted IPv4 address

  bool operator==(const LogPrefs&) const = default;
};

inline constexpr std::string_view kLogsFile = "logs.json";

// Every key is read on its own; a bad value gives that key's default, bad JSON all defaults.
LogPrefs parse_prefs(std::string_view text);
std::string serialize_prefs(const LogPrefs& prefs);
// Any reading failure, a missing file included, gives the defaults silently.
LogPrefs load_prefs(const std::filesystem::path& config_dir);
persist::IoResult save_prefs_file(const std::filesystem::path& config_dir, const LogPrefs& prefs);

// A strict dotted quad: four parts of one to three digits, each below 256.
bool is_ipv4(std::string_view text);

}  // namespace state::logs

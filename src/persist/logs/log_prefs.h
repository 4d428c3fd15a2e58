#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "persist/files.h"

// The log listener's file, logs.json: port, UPnP switch and the manual public address.
namespace persist::logs {

struct LogPrefs {
  std::uint16_t port = 0;  // 0: the listener picks a free port and remembers it
  bool upnp = false;
  std::string public_ip;  // empty or a dotted IPv4 address

  bool operator==(const LogPrefs&) const = default;
};

inline constexpr std::string_view kLogsFile = "logs.json";
// Four short keys; a larger file is refused unread.
inline constexpr std::size_t kMaxLogsFileBytes = 1024 * 1024;

// Every key is read on its own; a bad value gives that key's default, bad JSON all defaults.
LogPrefs parse(std::string_view text);
// Why a whole text gives the defaults (not JSON, or not an object); none when it is usable.
std::optional<std::string> damage(std::string_view text);
std::string serialize(const LogPrefs& prefs);
// A missing file gives the defaults silently; an unreadable or damaged one gives them with
// a "[logs]" line on standard error (the next save replaces the file).
LogPrefs load(const std::filesystem::path& config_dir);
persist::IoResult save(const std::filesystem::path& config_dir, const LogPrefs& prefs);

// A strict dotted quad: four parts of one to three digits, each below 256.
bool is_ipv4(std::string_view text);

}  // namespace persist::logs

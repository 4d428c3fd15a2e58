#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

// The predecessor's settings.ini, read the way its settings class writes INI files: sections
// (with %General), escaped keys, quoted and comma-separated values, typed "@Word(...)"
// values and backslash continuations. Only what the import needs is mapped; the file is
// never written.
namespace dialogs::qt_settings {

inline constexpr std::uint64_t kMaxBytes = 16777216;

struct QtServer {
  std::string address;  // "host:port" as the address parser gives it
  std::optional<std::string> alias;
  std::optional<std::string> notes;
  std::optional<std::string> group;
  bool operator==(const QtServer&) const = default;
};

struct QtSettings {
  std::vector<QtServer> servers;
  std::uint64_t skipped = 0;
  bool hide_offline = false;
};

struct QtSummary {
  std::uint64_t servers = 0;
  std::uint64_t with_alias = 0;
  std::uint64_t with_notes = 0;
  std::uint64_t groups = 0;
  bool operator==(const QtSummary&) const = default;
};

// One value as decoded on lookup.
struct Invalid {
  bool operator==(const Invalid&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};
using Decoded = std::variant<std::string, std::vector<std::string>, Invalid, Other>;

using Environment = std::function<std::optional<std::string>(const std::string&)>;

std::optional<std::filesystem::path> locate_settings();
std::optional<std::filesystem::path> locate_history();
std::optional<std::filesystem::path> locate_with(std::string_view file_name,
                                                 const std::string& override_variable,
                                                 const Environment& env,
                                                 const std::filesystem::path& home);
std::vector<std::filesystem::path> qt_dirs(std::string_view os, const Environment& env,
                                           const std::filesystem::path& home);

// "File not found", "Not a file", "File is too large to be a settings.ini" or the I/O
// error's description.
qlm_core::Result<QtSettings, std::string> read(const std::filesystem::path& path);
QtSettings parse(std::string_view text);
QtSummary summarize(const QtSettings& settings);

std::string decode_key(std::string_view text);
Decoded decode_value(std::string_view raw);

}  // namespace dialogs::qt_settings

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/strict.h"
#include "persist/files.h"
#include "persist/settings/settings.h"

namespace persist::settings {

inline constexpr const char* kFileName = "settings-native.json";

// What was read from settings-native.json.
struct Loaded {
  Settings settings;
  // Members this version does not know, in file order; written back unchanged.
  qlm_core::json::Value extra = qlm_core::json::Value::object();
  // The text was read but is not a JSON object (the caller reports it).
  bool not_object = false;
  // The file exists but could not be read (reported here).
  bool unreadable = false;

  // A damaged file whose content the defaults replace: it is copied aside before the
  // first write over it.
  bool damaged() const { return not_object || unreadable; }
};

// Reads the settings from the folder. Never fails: a missing file gives the defaults
// quietly, an unreadable one the defaults with a line on standard error.
Loaded load(const std::filesystem::path& config_dir);

Loaded parse(std::string_view text);

// The file's text: "version", the toggles, the numbers, then the kept members.
std::string serialize(const Settings& settings, const qlm_core::json::Value& extra);

// Copies settings-native.json to settings-native.json.bad, replacing an earlier copy;
// nothing to do when the file is gone, and only a line when it cannot be read.
IoResult backup_damaged(const std::filesystem::path& config_dir);

IoResult save(const std::filesystem::path& config_dir, const Settings& settings,
              const qlm_core::json::Value& extra);

}  // namespace persist::settings

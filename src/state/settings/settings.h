#pragma once

#include <filesystem>

#include "core/json/strict.h"
#include "persist/files.h"
#include "persist/settings/settings.h"
#include "ui/entity.h"
#include "ui/global.h"

namespace state::settings {

// The application-wide current settings, reached as ui::Global<SettingsGlobal>. Observers
// connect to changed(), which fires each time save() replaces the settings.
class SettingsGlobal : public ui::Entity {
 public:
  SettingsGlobal(std::filesystem::path config_dir, qlm_core::json::Value extra,
                 persist::settings::Settings settings, bool backup_owed = false);

  const std::filesystem::path& config_dir() const { return config_dir_; }
  // Members of the settings file this version does not know, as read at start-up.
  const qlm_core::json::Value& extra() const { return extra_; }
  const persist::settings::Settings& settings() const { return settings_; }

 private:
  friend persist::IoResult save(const persist::settings::Settings& settings);

  std::filesystem::path config_dir_;
  qlm_core::json::Value extra_;
  persist::settings::Settings settings_;
  // The file read at start-up was damaged: it is copied aside before the first save.
  bool backup_owed_;
};

// Reads the settings file of the folder and installs SettingsGlobal and Foreground (true).
// A damaged file gives the defaults with a line on standard error.
void init(std::filesystem::path config_dir);

// Writes the new settings and, only when the write succeeded, makes them current and tells
// the observers. A damaged file read at start-up is first copied to
// settings-native.json.bad; when that copy fails nothing is written. Fails with "settings
// are not loaded" before init.
persist::IoResult save(const persist::settings::Settings& settings);

// The settings in force: the global's, or the defaults before it exists.
persist::settings::Settings current_settings();

}  // namespace state::settings

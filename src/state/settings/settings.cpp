/*
 * Keeps one settings object for the whole program: init fills it from disk, save writes a new
 * value to disk before publishing it, and current_settings hands out a copy. Members the program
 * did not recognise travel from load to each save, so rewriting the file keeps them.
 */
#include "state/settings/settings.h"

#include <cstdio>

#include "persist/settings/file.h"
#include "state/settings/foreground.h"

namespace state::settings {

SettingsGlobal::SettingsGlobal(std::filesystem::path config_dir, qlm_core::json::Value extra,
                               persist::settings::Settings settings, bool backup_owed)
    : config_dir_(std::move(config_dir)),
      extra_(std::move(extra)),
      settings_(settings),
      backup_owed_(backup_owed) {}

void init(std::filesystem::path config_dir) {
  auto loaded = persist::settings::load(config_dir);
  if (loaded.not_object) {
    std::fprintf(stderr,
                 "[settings] %s is not a JSON object; using defaults (it is replaced on the "
                 "next save)\n",
                 persist::settings::kFileName);
  }
  // make_shared takes references, so loaded.extra is moved from only after damaged() has been
  // evaluated.
  ui::Global<SettingsGlobal>::set(std::make_shared<SettingsGlobal>(
      std::move(config_dir), std::move(loaded.extra), loaded.settings, loaded.damaged()));
  ui::Global<Foreground>::set(std::make_shared<Foreground>(true));
}

persist::settings::Settings current_settings() {
  if (ui::Global<SettingsGlobal>::has()) return ui::Global<SettingsGlobal>::get().settings();
  return {};
}

persist::IoResult save(const persist::settings::Settings& settings) {
  auto global = ui::Global<SettingsGlobal>::handle();
  if (!global) return persist::IoError{{}, "settings are not loaded"};
  // A failed copy leaves the flag set, so the next save tries the copy again before it overwrites
  // the file.
  if (global->backup_owed_) {
    if (auto copied = persist::settings::backup_damaged(global->config_dir_); !copied) {
      return copied;
    }
    global->backup_owed_ = false;
  }
  auto written = persist::settings::save(global->config_dir_, settings, global->extra_);
  if (!written) return written;
  global->settings_ = settings;
  global->notify();
  return qlm_core::Ok{};
}

}  // namespace state::settings

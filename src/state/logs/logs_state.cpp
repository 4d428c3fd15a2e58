#include "state/logs/logs_state.h"

#include <fmt/format.h>

#include <cstdio>

#include "persist/config_dir.h"
#include "ui/global.h"

namespace state::logs {

LogsState::LogsState(std::filesystem::path config_dir, QObject* parent)
    : ui::Entity(parent), config_dir_(std::move(config_dir)), prefs_(load_prefs(config_dir_)) {}

std::shared_ptr<LogsState> LogsState::global() {
  if (!ui::Global<LogsState>::has())
    ui::Global<LogsState>::set(std::make_shared<LogsState>(persist::config_dir()));
  return ui::Global<LogsState>::handle();
}

bool LogsState::is_listening() {
  if (!ui::Global<LogsState>::has()) return false;
  const auto s = ui::Global<LogsState>::get().listener_state();
  return s == ListenerState::Starting || s == ListenerState::Listening;
}

void LogsState::set_public_ip(const std::string& text) {
  if ((!text.empty() && !is_ipv4(text)) || text == prefs_.public_ip) return;
  prefs_.public_ip = text;
  (void)save_prefs();
}

persist::IoResult LogsState::save_prefs() {
  auto written = save_prefs_file(config_dir_, prefs_);
  if (!written) {
    fmt::print(stderr, "[logs] could not save logs.json: {}\n", written.error().text());
    std::fflush(stderr);
  }
  notify();
  return written;
}

}  // namespace state::logs

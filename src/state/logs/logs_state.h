#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "persist/files.h"
#include "state/logs/log_prefs.h"
#include "ui/entity.h"

namespace state::logs {

enum class ListenerState : std::uint8_t { Off = 0, Starting, Listening, Stopping };

// The application-wide log state, as far as the settings dialog and the Log tab's
// preferences need it: the preferences of logs.json, the listener's state and the port it is
// bound to. This is a stand-in: the listener itself (start, stop, lines, chat, counters)
// arrives with the log listener work, and until then the state is always Off.
class LogsState : public ui::Entity {
  Q_OBJECT
 public:
  explicit LogsState(std::filesystem::path config_dir, QObject* parent = nullptr);

  // The application-wide state, created on first use from the configuration folder.
  static std::shared_ptr<LogsState> global();
  // True while the application-wide state exists and is Starting or Listening.
  static bool is_listening();

  const std::filesystem::path& config_dir() const { return config_dir_; }
  const LogPrefs& prefs() const { return prefs_; }
  ListenerState listener_state() const { return listener_state_; }
  // The port the running listener is bound to; absent while it is not running.
  std::optional<std::uint16_t> local_port() const { return local_port_; }

  // Callers change a field, then call save_prefs.
  void set_port(std::uint16_t port) { prefs_.port = port; }
  void set_upnp(bool on) { prefs_.upnp = on; }
  // A non-empty text that is not a dotted IPv4 address, or the current one, is ignored;
  // empty clears the manual address. Saves when it changed.
  void set_public_ip(const std::string& text);

  // Writes logs.json from the preferences and notifies, also when the write failed (the
  // values stay in memory). A failure is printed on standard error and returned.
  persist::IoResult save_prefs();

 private:
  std::filesystem::path config_dir_;
  LogPrefs prefs_;
  ListenerState listener_state_ = ListenerState::Off;
  std::optional<std::uint16_t> local_port_;
};

}  // namespace state::logs

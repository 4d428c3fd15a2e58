/*
 * Keeps the listener's port, UPnP switch and state in public fields, so a test can set them
 * beforehand and read back what a dialog handed over. The setters change memory only; save_prefs()
 * reports the outcome chosen by fail.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <system_error>

#include "dialogs/settings/log_port.h"

// A log state that counts writes of its file and can be told to fail them.
class FakeLogs : public dialogs::settings::LogPort {
 public:
  std::uint16_t port() const override { return port_; }
  bool upnp() const override { return upnp_; }
  dialogs::settings::ListenerState listener() const override { return state; }
  std::optional<std::uint16_t> bound_port() const override { return bound; }
  void set_port(std::uint16_t port) override { port_ = port; }
  void set_upnp(bool on) override { upnp_ = on; }
  persist::IoResult save_prefs() override {
    // Counted before the failure check, so a failed write adds one as well.
    ++saves;
    if (fail)
      return persist::IoError{std::make_error_code(std::errc::read_only_file_system),
                              "Read-only file system"};
    return qlm_core::Ok{};
  }

  std::uint16_t port_ = 27500;
  bool upnp_ = true;
  dialogs::settings::ListenerState state = dialogs::settings::ListenerState::Off;
  std::optional<std::uint16_t> bound;
  int saves = 0;
  bool fail = false;
};

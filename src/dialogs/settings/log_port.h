#pragma once

#include <cstdint>
#include <optional>

namespace dialogs::settings {

enum class ListenerState : std::uint8_t { Off = 0, Starting, Running, Stopping };

// The log listener's own preferences (port and UPnP live in its file, not in the settings
// file). The dialog reads and hands them over through this.
class LogPort {
 public:
  virtual ~LogPort() = default;
  virtual std::uint16_t port() const = 0;
  virtual bool upnp() const = 0;
  virtual ListenerState listener() const = 0;
  // The port the listener is bound to, once it has started.
  virtual std::optional<std::uint16_t> bound_port() const = 0;
  virtual void set_port(std::uint16_t port) = 0;
  virtual void set_upnp(bool on) = 0;
  // Writes the listener's file from the fields above.
  virtual void save_prefs() = 0;
};

// Stands in until the log state exists: listener off, values kept in memory, nothing written.
class IdleLogPort : public LogPort {
 public:
  std::uint16_t port() const override { return port_; }
  bool upnp() const override { return upnp_; }
  ListenerState listener() const override { return ListenerState::Off; }
  std::optional<std::uint16_t> bound_port() const override { return std::nullopt; }
  void set_port(std::uint16_t port) override { port_ = port; }
  void set_upnp(bool on) override { upnp_ = on; }
  void save_prefs() override {}

 private:
  std::uint16_t port_ = 0;
  bool upnp_ = false;
};

}  // namespace dialogs::settings

#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "persist/files.h"
#include "state/logs/logs_state.h"

namespace dialogs::settings {

using state::logs::ListenerState;

// What the dialog reads and hands over of the log listener's own preferences (the port and
// the UPnP switch live in logs.json, not in the settings file). Tests put a fake here.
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
  virtual persist::IoResult save_prefs() = 0;
  // The entity to observe for changes of the fields above; null when there is none.
  virtual ui::Entity* entity() { return nullptr; }
};

// The application's log state behind the dialog's port.
class LogsStatePort : public LogPort {
 public:
  explicit LogsStatePort(std::shared_ptr<state::logs::LogsState> logs) : logs_(std::move(logs)) {}

  std::uint16_t port() const override { return logs_->prefs().port; }
  bool upnp() const override { return logs_->prefs().upnp; }
  ListenerState listener() const override { return logs_->listener_state(); }
  std::optional<std::uint16_t> bound_port() const override { return logs_->local_port(); }
  void set_port(std::uint16_t port) override { logs_->set_port(port); }
  void set_upnp(bool on) override { logs_->set_upnp(on); }
  persist::IoResult save_prefs() override { return logs_->save_prefs(); }
  ui::Entity* entity() override { return logs_.get(); }

 private:
  std::shared_ptr<state::logs::LogsState> logs_;
};

}  // namespace dialogs::settings

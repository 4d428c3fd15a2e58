#pragma once

#include "ui/entity.h"
#include "ui/global.h"

namespace state::settings {

// Whether the main window is the active window, reached as ui::Global<Foreground>; the
// background refresh slowdown observes it.
class Foreground : public ui::Entity {
 public:
  explicit Foreground(bool active) : active_(active) {}
  bool active() const { return active_; }

 private:
  friend void set_foreground(bool active);
  bool active_;
};

// Follows the window's active state; observers hear only real changes.
void set_foreground(bool active);

}  // namespace state::settings

/*
 * Creates the shared active flag on first use, and afterwards notifies its observers only when the
 * value flips.
 */
#include "state/settings/foreground.h"

namespace state::settings {

void set_foreground(bool active) {
  auto flag = ui::Global<Foreground>::handle();
  if (!flag) {
    ui::Global<Foreground>::set(std::make_shared<Foreground>(active));
    return;
  }
  if (flag->active_ == active) return;
  flag->active_ = active;
  flag->notify();
}

}  // namespace state::settings

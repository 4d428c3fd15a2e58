#include "keys/actions.h"

#include "ui/action.h"

namespace keys {

void register_actions() {
  for (auto name : ACTIONS) ui::register_action(name);
}

namespace {
// The registry is complete before main() runs.
const bool registered = (register_actions(), true);
}  // namespace

}  // namespace keys

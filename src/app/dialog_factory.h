#pragma once

#include "app/workspace.h"

namespace app {

// The main window's dialogs: builds the one a request names inside the dialog layer. A
// dialog that does not exist yet builds nothing, so its opener does nothing.
DialogFactory app_dialogs();

}  // namespace app

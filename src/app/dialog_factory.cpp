#include "app/dialog_factory.h"

#include <algorithm>

#include "dialogs/history/history_view.h"
#include "dialogs/settings/settings_view.h"

namespace app {

DialogFactory app_dialogs() {
  return [](const DialogRequest& request, QWidget* layer) -> QWidget* {
    switch (request.id) {
      case DialogId::Settings:
        return dialogs::settings::open_settings(layer);
      case DialogId::History:
        if (request.addresses.empty()) return nullptr;
        return dialogs::history::open_history(
            layer,
            static_cast<dialogs::history::View>(std::min<std::uint8_t>(request.history_view, 2)),
            {request.addresses.front(), request.name, request.max_slots, request.demo});
      default:
        return nullptr;
    }
  };
}

}  // namespace app

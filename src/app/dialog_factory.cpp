#include "app/dialog_factory.h"

#include "dialogs/settings/settings_view.h"

namespace app {

DialogFactory app_dialogs() {
  return [](const DialogRequest& request, QWidget* layer) -> QWidget* {
    switch (request.id) {
      case DialogId::Settings:
        return dialogs::settings::open_settings(layer);
      default:
        return nullptr;
    }
  };
}

}  // namespace app

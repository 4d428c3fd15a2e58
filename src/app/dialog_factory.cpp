/*
 * Turns a dialog request into a widget for the given layer. The returned function captures
 * nothing, so each call depends on its request: the id picks the case and the other fields feed
 * that dialog. A case that finds a browser or address it checks for missing returns null.
 * DialogHost::show_dialog takes null from its build callback as nothing to open: an open dialog
 * stays, otherwise the layer hides again.
 */
#include "app/dialog_factory.h"

#include <algorithm>

#include "app/status_texts.h"
#include "dialogs/about/about_dialog.h"
#include "dialogs/add_server/add_server_dialog.h"
#include "dialogs/batch_add/batch_add_dialog.h"
#include "dialogs/confirm/confirm_remove.h"
#include "dialogs/edit_server/edit_server_dialog.h"
#include "dialogs/help/help_dialog.h"
#include "dialogs/history/history_view.h"
#include "dialogs/masters/masters_dialog.h"
#include "dialogs/qt_history/qt_history_dialog.h"
#include "dialogs/qt_import/qt_import_dialog.h"
#include "dialogs/settings/settings_view.h"
#include "dialogs/traceroute/traceroute_view.h"
#include "state/browser/browser.h"

namespace app {

DialogFactory app_dialogs() {
  return [](const DialogRequest& request, QWidget* layer) -> QWidget* {
    auto* browser = request.browser;
    switch (request.id) {
      case DialogId::Settings:
        return dialogs::settings::open_settings(layer);
      case DialogId::History:
        if (request.addresses.empty()) return nullptr;
        // The view number is capped at 2 before the cast, so a request of 7 opens view 2.
        return dialogs::history::open_history(
            layer,
            static_cast<dialogs::history::View>(std::min<std::uint8_t>(request.history_view, 2)),
            {request.addresses.front(), request.name, request.max_slots, request.demo,
             request.offline});
      case DialogId::AddServer:
        return browser ? new dialogs::add_server::AddServerDialog(browser, layer) : nullptr;
      case DialogId::BatchAdd:
        return browser ? new dialogs::batch_add::BatchAddDialog(browser, layer) : nullptr;
      case DialogId::EditServer:
        if (!browser || request.addresses.empty()) return nullptr;
        return new dialogs::edit_server::EditServerDialog(browser, request.addresses.front(),
                                                          layer);
      case DialogId::ConfirmRemove:
        if (!browser) return nullptr;
        // All requested addresses go along, and an empty list is not turned away here, unlike in
        // the edit case.
        return new dialogs::confirm::ConfirmRemove(
            &browser->list(persist::layout::SourceTab::Favorites), request.addresses, layer);
      case DialogId::QtImport:
        return new dialogs::qt_import::QtImportDialog(browser, layer);
      case DialogId::QtHistory:
        return new dialogs::qt_history::QtHistoryDialog(browser, layer);
      case DialogId::Help:
        return new dialogs::help::HelpDialog(layer);
      case DialogId::Masters:
        return browser ? dialogs::masters::open_masters(layer, browser) : nullptr;
      case DialogId::Traceroute: {
        if (request.addresses.empty()) return nullptr;
        // A local copy, so the version set next affects this dialog alone; it must be set before
        // the move.
        auto source = dialogs::traceroute::Source::from_services();
        source.version = kVersion;
        return dialogs::traceroute::open_traceroute(
            layer, {request.addresses.front(), request.name, request.demo}, request.icons,
            std::move(source));
      }
      case DialogId::About:
        return dialogs::about::open_about(layer, kVersion);
      // An id without its own case ends here and opens nothing.
      default:
        return nullptr;
    }
  };
}

}  // namespace app

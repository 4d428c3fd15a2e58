/*
 * Builds the title bar menu as plain data: each entry pairs a label with a callback that hands an
 * action name to the dispatcher. Shortcut texts are looked up while the list is built, so a list
 * that is kept does not follow later key changes.
 */
#include "panels/title_bar/title_menu.h"

#include "keys/actions.h"

namespace panels::title_bar {

using kit::menu::MenuItem;

std::optional<QString> shortcut_text(const ShortcutLookup& lookup, std::string_view description) {
  // A missing lookup, a missing row and an empty text all end as none, so no blank shortcut is
  // attached.
  if (!lookup) return std::nullopt;
  auto text = lookup(description);
  if (!text || text->empty()) return std::nullopt;
  return QString::fromStdString(*text);
}

std::vector<MenuItem> title_menu_items(const Dispatch& dispatch, const ShortcutLookup& lookup) {
  auto item = [&](const char* label, std::string_view action,
                  std::optional<std::string_view> row = std::nullopt) {
    // The callback holds its own copy of dispatch but only a view of the action name, so the
    // name's storage must outlive the menu.
    MenuItem entry = MenuItem::item(QString::fromUtf8(label), [dispatch, action] {
      if (dispatch) dispatch(action);
    });
    if (row) {
      if (auto text = shortcut_text(lookup, *row)) {
        return std::move(entry).with_shortcut(*text);
      }
    }
    return entry;
  };
  std::vector<MenuItem> items;
  items.push_back(item("Add server…", keys::AddServer::name, "Add server"));
  items.push_back(item("Batch add…", keys::BatchAdd::name, "Batch add servers"));
  items.push_back(MenuItem::separator());
  items.push_back(item("Import from Qelmar…", keys::ImportQtSettings::name));
  items.push_back(item("Import history from Qelmar…", keys::ImportQtHistory::name));
  items.push_back(item("Master servers…", keys::OpenMasters::name));
  items.push_back(item("Steam servers…", keys::SourceInternet::name));
  items.push_back(MenuItem::separator());
  items.push_back(item("About / Check for updates…", keys::CheckForUpdates::name));
  return items;
}

}  // namespace panels::title_bar

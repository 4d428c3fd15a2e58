/*
 * Builds the items of the server table's context menu as data for the caller to show. The
 * selection picks one of two builders, and the active source decides which items they add. Labels,
 * ticks and disabled states are worked out while the menu is built, but a handler runs later,
 * against the table as it is at the click. Handlers go through the table's own actions or the
 * operations in ListOps; where a whole-selection operation is unset, the selected entries are
 * gathered here and passed to its per-entry counterpart.
 */
#include "panels/server_table/row_menu.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "keys/shortcuts.h"
#include "panels/server_table/server_table.h"

namespace panels::server_table {

namespace {

using kit::menu::Check;
using kit::menu::MenuItem;
using persist::layout::SourceTab;

// Empty when the description has no shortcut label, in which case with_shortcut hands the item
// back as it came.
std::optional<QString> shortcut_of(std::string_view description) {
  auto text = keys::shortcut_label(description);
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

MenuItem with_shortcut(MenuItem item, std::string_view description) {
  if (auto text = shortcut_of(description)) return std::move(item).with_shortcut(*text);
  return item;
}

// Lookup keys for keys::shortcut_label, not menu text: a wording that finds no label there leaves
// its item without a shortcut hint, though the item still works.
constexpr std::string_view kCopy = "Copy ip:port";
constexpr std::string_view kEdit = "Edit the selected server";
constexpr std::string_view kRemove = "Remove the selected server (asks first)";

// `text` needs a %1 for the number: "Copy %1 addresses" with 3 gives "Copy 3 addresses". It is
// read as UTF-8 because some labels hold an ellipsis.
QString counted(const char* text, std::size_t n) {
  return QString::fromUtf8(text).arg(n);
}

// Runs `fn` with the table while it lives.
template <typename F>
std::function<void()> on_table(ServerTable& table, F fn) {
  // The table reaches `fn` as an argument, so handlers need not capture a reference that could
  // dangle while the menu is open.
  QPointer<ServerTable> weak(&table);
  return [weak, fn = std::move(fn)] {
    if (weak) fn(*weak);
  };
}

// The selected entries without the demo rows, in table order.
std::vector<model::server::Entry> selected_entries(const model::list::ServerList& list) {
  // Entries are copied, so the result stays valid even if the operation it is passed to changes
  // the list.
  std::vector<model::server::Entry> out;
  for (std::size_t index : list.selected_indices()) {
    if (!list.entries()[index].demo) out.push_back(list.entries()[index]);
  }
  return out;
}

void add_selection(ServerTable& t) {
  if (t.ops().add_selection_to_favorites) return t.ops().add_selection_to_favorites();
  auto* list = t.list();
  if (list && t.ops().add_to_favorites) t.ops().add_to_favorites(selected_entries(*list));
}

void check_selection(ServerTable& t) {
  if (t.ops().check_selection_listing) return t.ops().check_selection_listing();
  auto* list = t.list();
  if (!list || !t.ops().check_listing) return;
  std::vector<std::string> addresses;
  for (const auto& entry : selected_entries(*list)) addresses.push_back(entry.address);
  t.ops().check_listing(std::move(addresses));
}

// An update carries alias, group and notes together, so the present alias and notes are sent
// along; leaving them out would blank them when just the group is meant to change.
model::list::MetaUpdate meta_with_group(const model::server::Entry& entry,
                                        const std::string& group) {
  return {entry.id, entry.alias.value_or(""), group, entry.notes.value_or("")};
}

void move_selection(ServerTable& t, const std::string& group) {
  if (t.ops().move_selection_to_group) return t.ops().move_selection_to_group(group);
  auto* list = t.list();
  // The fallback is limited to the favourites, since metas belong to saved favourites.
  if (!list || !t.favorites() || !t.ops().update_metas) return;
  std::vector<model::list::MetaUpdate> updates;
  for (const auto& entry : selected_entries(*list))
    updates.push_back(meta_with_group(entry, group));
  // With demo rows alone selected there is nothing to update, and the call, which saves and
  // notifies, is skipped.
  if (!updates.empty()) t.ops().update_metas(std::move(updates));
}

// With the operation unset every entry counts as not yet a favourite, so the add items stay
// enabled.
bool is_favorite(const ServerTable& t, const model::server::Entry& entry) {
  return t.ops().is_favorite && t.ops().is_favorite(entry.address);
}

constexpr const char* kAlready = "already in favorites";

std::vector<MenuItem> several_rows(ServerTable& table, const model::list::ServerList& list) {
  // `c` counts the whole selection and `n` leaves out the demo rows. With three rows selected, one
  // of them a demo, the menu reads "Copy 3 addresses" but "Check listing (2)".
  const std::size_t c = list.selection().count();
  const auto entries = selected_entries(list);
  const std::size_t n = entries.size();
  const bool all_favorites = std::all_of(entries.begin(), entries.end(),
                                         [&](const auto& e) { return is_favorite(table, e); });
  const bool favorites = table.favorites();
  const bool internet = table.source() == SourceTab::Internet;
  auto copy =
      with_shortcut(MenuItem::item(counted("Copy %1 addresses", c),
                                   on_table(table, [](ServerTable& t) { t.copy_selection(); })),
                    kCopy);
  auto check = MenuItem::item(counted("Check listing (%1)", n),
                              on_table(table, [](ServerTable& t) { check_selection(t); }))
                   .with_disabled(n == 0);
  std::vector<MenuItem> items;
  if (!favorites) {
    auto add = MenuItem::item(counted("Add %1 to favorites", n),
                              on_table(table, [](ServerTable& t) { add_selection(t); }))
                   .with_disabled(n == 0 || all_favorites);
    // all_of is true for an empty range, so without n > 0 a selection of demo rows would be
    // labelled as already in the favourites. The shortcut column is borrowed to show why the item
    // is disabled.
    if (n > 0 && all_favorites) add = std::move(add).with_shortcut(kAlready);
    items.push_back(std::move(add));
    items.push_back(MenuItem::separator());
    items.push_back(std::move(copy));
    if (!internet) items.push_back(std::move(check));
    return items;
  }
  std::vector<MenuItem> groups;
  for (const std::string& name : list.groups()) {
    groups.push_back(
        MenuItem::item(QString::fromStdString(name),
                       on_table(table, [name](ServerTable& t) { move_selection(t, name); })));
  }
  // Added just when groups precede it, so the submenu does not open with a separator.
  if (!list.groups().empty()) groups.push_back(MenuItem::separator());
  groups.push_back(MenuItem::item(
      "No group", on_table(table, [](ServerTable& t) { move_selection(t, std::string()); })));
  items.push_back(std::move(copy));
  items.push_back(std::move(check));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::submenu(counted("Move %1 to group", n), std::move(groups)));
  items.push_back(MenuItem::separator());
  items.push_back(
      with_shortcut(MenuItem::item(counted("Remove %1\u2026", n),
                                   on_table(table, [](ServerTable& t) { t.remove_selected(); }))
                        .with_disabled(n == 0),
                    kRemove));
  return items;
}

// `entry` is a copy, and the copy, check, add and group handlers capture from it, so they act on
// the row the menu was opened for. Connect, Edit and Remove instead ask the table for its focus or
// selection when clicked.
std::vector<MenuItem> one_row(ServerTable& table, const model::list::ServerList& list,
                              model::server::Entry entry) {
  const bool favorites = table.favorites();
  std::vector<MenuItem> items;
  items.push_back(
      MenuItem::item("Connect", on_table(table, [](ServerTable& t) { t.connect_focused(); })));
  const QString address = QString::fromStdString(entry.address);
  items.push_back(with_shortcut(
      MenuItem::item("Copy address", on_table(table,
                                              [address](ServerTable&) {
                                                QGuiApplication::clipboard()->setText(address);
                                              })),
      kCopy));
  // A demo row gets no listing check, editing or removal; outside the favourites the add item is
  // shown disabled, with an empty handler.
  if (entry.demo) {
    if (!favorites) {
      items.push_back(MenuItem::separator());
      items.push_back(MenuItem::item("Add to favorites", [] {}).with_disabled(true));
    }
    return items;
  }
  if (table.source() != SourceTab::Internet) {
    items.push_back(
        MenuItem::item("Check listing", on_table(table, [a = entry.address](ServerTable& t) {
                         if (t.ops().check_listing) t.ops().check_listing({a});
                       })));
  }
  items.push_back(MenuItem::separator());
  if (!favorites) {
    if (is_favorite(table, entry)) {
      items.push_back(
          MenuItem::item("Add to favorites", [] {}).with_disabled(true).with_shortcut(kAlready));
      return items;
    }
    items.push_back(MenuItem::item("Add to favorites", on_table(table, [entry](ServerTable& t) {
                                     if (t.ops().add_to_favorites)
                                       t.ops().add_to_favorites({entry});
                                   })));
    return items;
  }
  items.push_back(with_shortcut(
      MenuItem::item("Edit\u2026", on_table(table, [](ServerTable& t) { t.edit_focused(); })),
      kEdit));
  // A missing group and an empty name are treated alike, and both tick "No group".
  const std::string current = entry.group.value_or("");
  // The reference to `table` is used just while the items are being built; the handler that
  // on_table returns keeps a weak pointer and its own copies of the entry and group.
  auto set_group = [&table, entry](std::string group) {
    return on_table(table, [entry, group = std::move(group)](ServerTable& t) {
      if (t.ops().update_metas) t.ops().update_metas({meta_with_group(entry, group)});
    });
  };
  std::vector<MenuItem> groups;
  for (const std::string& name : list.groups()) {
    groups.push_back(MenuItem::item(QString::fromStdString(name), set_group(name))
                         .with_checked(current == name ? Check::Checked : Check::Unchecked));
  }
  groups.push_back(MenuItem::separator());
  groups.push_back(MenuItem::item("No group", set_group(std::string()))
                       .with_checked(current.empty() ? Check::Checked : Check::Unchecked));
  items.push_back(MenuItem::submenu("Move to group", std::move(groups)));
  items.push_back(MenuItem::separator());
  items.push_back(with_shortcut(
      MenuItem::item("Remove\u2026", on_table(table, [](ServerTable& t) { t.remove_selected(); })),
      kRemove));
  return items;
}

}  // namespace

std::optional<std::vector<MenuItem>> row_menu_items(ServerTable& table) {
  auto* list = table.list();
  if (!list) return std::nullopt;
  if (list->selection().count() >= 2) return several_rows(table, *list);
  // The focus is an index into entries(), not a visible row, and is checked against the size
  // before it is used.
  const auto focus = list->selection().focus();
  if (!focus || *focus >= list->entries().size()) return std::nullopt;
  return one_row(table, *list, list->entries()[*focus]);
}

}  // namespace panels::server_table

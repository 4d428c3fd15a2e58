/*
 * Builds the labels and entries of the strip's popup menus from values passed in, and maps the
 * filter switches to the fields of the list filter. Nothing here keeps state: a menu is a snapshot
 * of the moment it was built, and a click reports back through the callback its entry holds. The
 * same helpers feed the button labels, so a button and its menu read the filter in the same way.
 */
#include "panels/source_strip/menus.h"

#include <algorithm>

#include "core/steam/error.h"
#include "state/browser/browser.h"

namespace panels::source_strip {

using kit::menu::Check;
using kit::menu::MenuItem;

namespace {

Check mark(bool on) {
  return on ? Check::Checked : Check::Unchecked;
}

}  // namespace

// Reads the filter field behind a switch. A value outside the four enumerators falls through to
// false.
bool flag_of(const model::list::ListFilter& filter, ListFlag flag) {
  switch (flag) {
    case ListFlag::NotFull:
      return filter.hide_full;
    case ListFlag::NotEmpty:
      return filter.hide_empty;
    case ListFlag::NoPassword:
      return filter.hide_passworded;
    case ListFlag::VacSecured:
      return filter.secure_only;
  }
  return false;
}

void set_flag(model::list::ListFilter& filter, ListFlag flag, bool on) {
  // The browser's setters, in the menu's order.
  using Setter = void (*)(model::list::ListFilter&, bool);
  // The position in this table is the switch's number less one, so the table must keep the order
  // of ListFlag.
  static constexpr Setter kSetters[] = {
      state::browser::set_menu_filter_1, state::browser::set_menu_filter_2,
      state::browser::set_menu_filter_3, state::browser::set_menu_filter_4};
  // ListFlag starts at 1: VacSecured is 4 and picks index 3. The index is not checked, so the flag
  // must be one of the four enumerators.
  kSetters[static_cast<std::size_t>(flag) - 1](filter, on);
}

std::size_t filters_count(const model::list::ListFilter& filter,
                          std::optional<std::uint32_t> max_ping) {
  // A ping limit counts as one whatever its value. With NotFull and NoPassword set and a limit of
  // 100, the result is 3.
  std::size_t n = max_ping ? 1 : 0;
  for (auto f :
       {ListFlag::NotFull, ListFlag::NotEmpty, ListFlag::NoPassword, ListFlag::VacSecured}) {
    if (flag_of(filter, f)) ++n;
  }
  return n;
}

QString filters_label(std::size_t count) {
  return count == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters · %1").arg(count);
}

// Needs an enabled row with the filter's id. If that master has been disabled or removed, the
// label falls back to "All masters" although a filter is still set.
QString master_label(const std::vector<MasterRow>& rows, const std::optional<std::string>& filter) {
  if (filter) {
    for (const auto& row : rows) {
      if (row.enabled && row.id == *filter) {
        return QStringLiteral("Master: %1").arg(QString::fromStdString(row.name));
      }
    }
  }
  return QStringLiteral("All masters");
}

std::vector<MenuItem> filters_items(
    const model::list::ListFilter& filter, std::optional<std::uint32_t> max_ping,
    std::function<void(ListFlag, bool)> toggle,
    std::function<void(std::optional<std::uint32_t>)> set_max_ping) {
  const std::pair<ListFlag, const char*> flags[] = {{ListFlag::NotFull, "Not full"},
                                                    {ListFlag::NotEmpty, "Not empty"},
                                                    {ListFlag::NoPassword, "No password"},
                                                    {ListFlag::VacSecured, "VAC secured"}};
  std::vector<MenuItem> items;
  for (const auto& [flag, label] : flags) {
    // The state is captured when the menu is built, and a click asks for its opposite. The menu
    // must therefore be rebuilt after the filter changes, or a second click would send the same
    // value again.
    const bool shown = flag_of(filter, flag);
    items.push_back(MenuItem::item(QString::fromUtf8(label), [toggle, flag, shown] {
                      toggle(flag, !shown);
                    }).with_checked(mark(shown)));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::item(QStringLiteral("Any ping"), [set_max_ping] {
                    set_max_ping(std::nullopt);
                  }).with_checked(mark(!max_ping)));
  for (std::uint32_t ms : kPingChoices) {
    items.push_back(MenuItem::item(QStringLiteral("Ping under %1 ms").arg(ms), [set_max_ping, ms] {
                      // Comparing the optional with a number is false when no limit is set. A
                      // limit that is not among the choices, such as 120, leaves all the ping
                      // entries unmarked, "Any ping" included.
                      set_max_ping(ms);
                    }).with_checked(mark(max_ping == ms)));
  }
  return items;
}

std::vector<MenuItem> master_items(const std::vector<MasterRow>& rows,
                                   const std::optional<std::string>& filter,
                                   std::function<void(std::optional<std::string>)> set_master,
                                   std::function<void()> manage) {
  std::vector<MenuItem> items;
  items.push_back(MenuItem::item(QStringLiteral("All masters"), [set_master] {
                    set_master(std::nullopt);
                  }).with_checked(mark(!filter)));
  items.push_back(MenuItem::separator());
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    // The id is copied into the callback, because the rows passed in may be gone by the time the
    // entry is clicked.
    auto item = MenuItem::item(QString::fromStdString(row.name), [set_master, id = row.id] {
                  set_master(id);
                }).with_checked(mark(filter == row.id));
    // The load status takes the place where a menu entry would otherwise show its shortcut.
    if (row.status) item = std::move(item).with_shortcut(QString::fromStdString(*row.status));
    items.push_back(std::move(item));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::item(QStringLiteral("Manage master servers…"), std::move(manage)));
  return items;
}

std::vector<std::pair<std::string, sources::steam::Listing>> unlisted(
    std::vector<std::pair<std::string, sources::steam::Listing>> results) {
  // Drops the listed servers first, so they use up none of the limited places. Failed checks stay
  // in.
  std::erase_if(results, [](const auto& r) {
    return r.second.kind == sources::steam::Listing::Kind::Listed;
  });
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (results.size() > kListingMenuMax) results.resize(kListingMenuMax);
  return results;
}

std::vector<MenuItem> listing_menu(
    std::vector<std::pair<std::string, sources::steam::Listing>> results,
    std::function<void(const std::string&)> select_address) {
  std::vector<MenuItem> items;
  for (auto& [address, listing] : unlisted(std::move(results))) {
    QString label = QString::fromStdString(address);
    // A failed check says nothing about whether the server is listed, so the entry is marked to
    // set it apart from those found missing.
    if (listing.kind == sources::steam::Listing::Kind::Failed) {
      label = QStringLiteral("%1  (not checked)").arg(label);
    }
    items.push_back(MenuItem::item(label, [select_address, address] { select_address(address); }));
  }
  // With nothing left to show, a disabled entry keeps the menu from opening empty.
  if (items.empty()) {
    items.push_back(
        MenuItem::item(QStringLiteral("Every server is listed"), [] {}).with_disabled(true));
  }
  return items;
}

QUrl key_page_url() {
  return QUrl(QString::fromLatin1(qlm_core::steam::SteamError::kKeyPage));
}

QString key_page_host() {
  return key_page_url().host();
}

std::vector<MenuItem> key_items(std::function<void()> replace, std::function<void()> remove,
                                std::function<void()> get_key) {
  std::vector<MenuItem> items;
  items.push_back(MenuItem::item(QStringLiteral("Replace key…"), std::move(replace)));
  items.push_back(MenuItem::item(QStringLiteral("Remove key…"), std::move(remove)));
  items.push_back(MenuItem::separator());
  // The host is taken from the same URL, so the entry's text follows the key page if that constant
  // changes.
  items.push_back(
      MenuItem::item(QStringLiteral("Get a key on %1").arg(key_page_host()), std::move(get_key)));
  return items;
}

}  // namespace panels::source_strip

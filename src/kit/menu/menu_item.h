#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit::menu {

// The check state of an entry: absent (no check column), unchecked or checked.
enum class Check { Absent, Unchecked, Checked };

// One menu entry: an item that runs a handler, a separator, or a submenu. Entries are values;
// copies share one handler.
struct MenuItem {
  enum class Kind { Item, Separator, Submenu };
  using Handler = std::shared_ptr<const std::function<void()>>;

  Kind kind = Kind::Item;
  std::optional<QString> shortcut;
  QString label;
  Handler handler;
  bool disabled = false;
  Check checked = Check::Absent;
  std::vector<MenuItem> items;  // a submenu's entries

  static MenuItem item(QString label, std::function<void()> handler);
  static MenuItem separator();
  static MenuItem submenu(QString label, std::vector<MenuItem> items);

  MenuItem with_shortcut(QString text) &&;
  MenuItem with_disabled(bool on) &&;
  MenuItem with_checked(Check state) &&;

  // Can carry the keyboard highlight: an enabled item or a submenu.
  bool selectable() const;
};

}  // namespace kit::menu

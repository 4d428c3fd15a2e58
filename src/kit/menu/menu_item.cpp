/*
 * Builds menu entries as values: a factory fixes the kind, and the with_ calls then adjust that
 * temporary and pass it on, so a chain of them ends in one finished entry.
 */
#include "kit/menu/menu_item.h"

namespace kit::menu {

MenuItem MenuItem::item(QString label, std::function<void()> handler) {
  MenuItem m;
  m.label = std::move(label);
  // An empty function leaves the handler null; choosing such an entry then just closes the menu.
  if (handler) m.handler = std::make_shared<const std::function<void()>>(std::move(handler));
  return m;
}

MenuItem MenuItem::separator() {
  MenuItem m;
  m.kind = Kind::Separator;
  return m;
}

MenuItem MenuItem::submenu(QString label, std::vector<MenuItem> items) {
  MenuItem m;
  m.kind = Kind::Submenu;
  m.label = std::move(label);
  m.items = std::move(items);
  return m;
}

MenuItem MenuItem::with_shortcut(QString text) && {
  shortcut = std::move(text);
  return std::move(*this);
}

MenuItem MenuItem::with_disabled(bool on) && {
  // A submenu entry cannot be disabled.
  disabled = on && kind == Kind::Item;
  return std::move(*this);
}

MenuItem MenuItem::with_checked(Check state) && {
  checked = state;
  return std::move(*this);
}

bool MenuItem::selectable() const {
  return (kind == Kind::Item && !disabled) || kind == Kind::Submenu;
}

}  // namespace kit::menu

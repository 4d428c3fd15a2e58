#pragma once

#include "kit/interactive.h"
#include "kit/menu/menu_item.h"
#include "kit/style/menu.h"

namespace kit::menu {

class ContextMenu;

// One entry of a menu (item, separator or submenu); hover and release go to the menu.
class MenuRow : public Interactive {
  Q_OBJECT
 public:
  MenuRow(ContextMenu* menu, std::size_t index, const style::MenuStyle& style);

  std::size_t index() const { return index_; }
  const MenuItem& item() const;
  // Whether the row draws the highlight fill now.
  bool lit() const;
  // Natural width of the row's content.
  qreal content_width() const;

  A11y accessibility() const override;
  bool accessible_pressable() const override;
  void accessible_press() override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ContextMenu* menu_;
  std::size_t index_;
  const style::MenuStyle& s_;
};

}  // namespace kit::menu

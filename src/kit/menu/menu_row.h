#pragma once

#include <QFont>
#include <QRectF>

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
  // Natural width of the row's content: what the row needs to paint it all uncut.
  qreal content_width() const;
  // The fonts the row paints its label and shortcut in (the style's, as this widget's
  // painter sets them).
  QFont label_font() const;
  QFont shortcut_font() const;
  // Test hooks: the label's box in row coordinates and the label as painted there (cut with
  // an ellipsis when the box is too narrow).
  QRectF label_rect() const;
  QString shown_label() const;

  A11y accessibility() const override;
  bool accessible_pressable() const override;
  void accessible_press() override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the parts of the row go in a row `width` px wide (empty boxes for absent parts).
  struct Parts {
    QRectF check;
    QRectF label;
    QRectF shortcut;
    QRectF arrow;
  };
  Parts parts(qreal width) const;

  ContextMenu* menu_;
  std::size_t index_;
  const style::MenuStyle& s_;
};

}  // namespace kit::menu

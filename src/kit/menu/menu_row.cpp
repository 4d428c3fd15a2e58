#include "kit/menu/menu_row.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "kit/menu/context_menu.h"
#include "kit/style/text.h"

namespace kit::menu {

MenuRow::MenuRow(ContextMenu* menu, std::size_t index, const style::MenuStyle& style)
    : Interactive(menu), menu_(menu), index_(index), s_(style) {
  const MenuItem& it = item();
  set_keyboard_activation(false);
  setFocusPolicy(Qt::NoFocus);
  if (it.kind != MenuItem::Kind::Separator) {
    setObjectName(QStringLiteral("item%1").arg(index_));
  } else {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  set_disabled(it.disabled);
  setCursor(it.kind == MenuItem::Kind::Separator || it.disabled ? Qt::ArrowCursor
                                                                : Qt::PointingHandCursor);
}

const MenuItem& MenuRow::item() const {
  return menu_->items()[index_];
}

bool MenuRow::lit() const {
  const MenuItem& it = item();
  const bool highlighted = menu_->highlighted() == index_;
  if (it.kind == MenuItem::Kind::Submenu) {
    return highlighted || (menu_->submenu() && menu_->submenu_index() == index_);
  }
  return it.kind == MenuItem::Kind::Item && highlighted && !it.disabled;
}

qreal MenuRow::content_width() const {
  const MenuItem& it = item();
  if (it.kind == MenuItem::Kind::Separator) return 0;
  const QFontMetricsF label(s_.label_font.qfont());
  qreal w = 2 * s_.row_padding + label.horizontalAdvance(it.label);
  if (it.kind == MenuItem::Kind::Submenu) {
    return w + s_.row_gap + label.horizontalAdvance(QString::fromUtf8(s_.submenu_arrow));
  }
  if (it.checked != Check::Absent) w += s_.check_width + s_.row_gap;
  if (it.shortcut) {
    w += s_.row_gap + QFontMetricsF(s_.shortcut_font.qfont()).horizontalAdvance(*it.shortcut);
  }
  return w;
}

A11y MenuRow::accessibility() const {
  const MenuItem& it = item();
  A11y a;
  if (it.kind == MenuItem::Kind::Separator) {
    a.role = QAccessible::Separator;
    return a;
  }
  a.role = QAccessible::MenuItem;
  a.name = it.label;
  if (it.shortcut) a.shortcut = *it.shortcut;
  a.checkable = it.checked != Check::Absent;
  a.checked = it.checked == Check::Checked;
  a.disabled = it.disabled;
  a.expandable = it.kind == MenuItem::Kind::Submenu;
  a.expanded = a.expandable && menu_->submenu() && menu_->submenu_index() == index_;
  a.focused = menu_->highlighted() == index_ && menu_->hasFocus();
  a.position = static_cast<int>(index_) + 1;
  a.set_size = static_cast<int>(menu_->items().size());
  return a;
}

bool MenuRow::accessible_pressable() const {
  return item().kind != MenuItem::Kind::Separator;
}

void MenuRow::accessible_press() {
  menu_->confirm(index_, true);
}

void MenuRow::enterEvent(QEnterEvent* event) {
  Interactive::enterEvent(event);
  menu_->hover_row(index_);
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool was_pressed = pressed();
  Interactive::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  const MenuItem& it = item();
  // An item takes a release alone (press on the opener, release here); a submenu a click.
  if (it.kind == MenuItem::Kind::Item || (it.kind == MenuItem::Kind::Submenu && was_pressed)) {
    menu_->confirm(index_, false);
  }
}

void MenuRow::paintEvent(QPaintEvent*) {
  const MenuItem& it = item();
  QPainter p(this);
  if (it.kind == MenuItem::Kind::Separator) {
    p.fillRect(QRectF(0, s_.separator_margin, width(), s_.separator_height), s_.separator);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  if (it.disabled) p.setOpacity(s_.disabled_opacity);
  if (lit()) {
    p.setPen(Qt::NoPen);
    p.setBrush(s_.highlight);
    p.drawRoundedRect(QRectF(rect()), s_.row_radius, s_.row_radius);
  }
  qreal x = s_.row_padding;
  qreal right = width() - s_.row_padding;
  const QFont label_font = s_.label_font.qfont();
  p.setFont(label_font);
  if (it.kind == MenuItem::Kind::Submenu) {
    const QString arrow = QString::fromUtf8(s_.submenu_arrow);
    const qreal aw = QFontMetricsF(label_font).horizontalAdvance(arrow);
    p.setPen(s_.arrow);
    p.drawText(QRectF(right - aw, 0, aw, height()), Qt::AlignVCenter | Qt::AlignRight, arrow);
    right -= aw + s_.row_gap;
  } else {
    if (it.checked != Check::Absent) {
      p.setPen(s_.label);
      if (it.checked == Check::Checked) {
        p.drawText(QRectF(x, 0, s_.check_width, height()), Qt::AlignCenter,
                   QString::fromUtf8(s_.check_mark));
      }
      x += s_.check_width + s_.row_gap;
    }
    if (it.shortcut) {
      const QFont f = s_.shortcut_font.qfont();
      const qreal sw = QFontMetricsF(f).horizontalAdvance(*it.shortcut);
      p.setFont(f);
      p.setPen(s_.shortcut);
      p.drawText(QRectF(right - sw, 0, sw, height()), Qt::AlignVCenter | Qt::AlignRight,
                 *it.shortcut);
      right -= sw + s_.row_gap;
      p.setFont(label_font);
    }
  }
  p.setPen(s_.label);
  const QRectF label_rect(x, 0, std::max<qreal>(0, right - x), height());
  const QString shown =
      QFontMetricsF(label_font).elidedText(it.label, Qt::ElideRight, label_rect.width());
  p.drawText(label_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

}  // namespace kit::menu

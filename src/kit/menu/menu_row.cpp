/*
 * Draws one entry of a context menu and reports pointer and accessibility actions back to that
 * menu. A row keeps just an index: the entry, the highlight and the open submenu are read from the
 * menu each time, so a row must not outlive it. parts() divides the row between check mark, label
 * and shortcut or arrow, and since measuring, eliding and painting all go through it, they agree.
 * Entering a row leads to the menu's hover_row(), releasing on it to confirm().
 */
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
  // The menu holds the keyboard focus and handles the keys through its own actions, so rows take
  // neither.
  set_keyboard_activation(false);
  setFocusPolicy(Qt::NoFocus);
  if (it.kind != MenuItem::Kind::Separator) {
    setObjectName(QStringLiteral("item%1").arg(index_));
  } else {
    // Pointer events pass through to what lies beneath, so a separator is neither hovered nor
    // pressed.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  set_disabled(it.disabled);
  // Set here as well because set_disabled() returns early when the flag does not change, which
  // leaves the cursor of an enabled row unset.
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
    // The row that opened a submenu stays lit for as long as that submenu is open, wherever the
    // highlight is.
    return highlighted || (menu_->submenu() && menu_->submenu_index() == index_);
  }
  return it.kind == MenuItem::Kind::Item && highlighted && !it.disabled;
}

QFont MenuRow::label_font() const {
  // Resolved as a painter on this widget resolves it, so measuring and painting agree.
  return QFont(s_.label_font.qfont().resolve(font()), this);
}

QFont MenuRow::shortcut_font() const {
  return QFont(s_.shortcut_font.qfont().resolve(font()), this);
}

MenuRow::Parts MenuRow::parts(qreal width) const {
  const MenuItem& it = item();
  Parts out;
  if (it.kind == MenuItem::Kind::Separator) return out;
  const qreal h = s_.row_height;
  // x and right close in on the label as each part takes its room and a gap. With width 200,
  // padding 10, gap 8, a check of 12 and a shortcut of 40, x goes from 10 to 30 and right from 190
  // to 142, leaving the label 112.
  qreal x = s_.row_padding;
  qreal right = width - s_.row_padding;
  if (it.kind == MenuItem::Kind::Submenu) {
    const qreal aw =
        QFontMetricsF(label_font(), this).horizontalAdvance(QString::fromUtf8(s_.submenu_arrow));
    out.arrow = QRectF(right - aw, 0, aw, h);
    right -= aw + s_.row_gap;
  } else {
    if (it.checked != Check::Absent) {
      out.check = QRectF(x, 0, s_.check_width, h);
      x += s_.check_width + s_.row_gap;
    }
    if (it.shortcut) {
      const qreal sw = QFontMetricsF(shortcut_font(), this).horizontalAdvance(*it.shortcut);
      out.shortcut = QRectF(right - sw, 0, sw, h);
      right -= sw + s_.row_gap;
    }
  }
  // In a row too narrow for its other parts the label gets width 0, not a negative one.
  out.label = QRectF(x, 0, std::max<qreal>(0, right - x), h);
  return out;
}

qreal MenuRow::content_width() const {
  const MenuItem& it = item();
  if (it.kind == MenuItem::Kind::Separator) return 0;
  // The label's width and what the other parts take beside it, laid out as painted.
  const qreal label = QFontMetricsF(label_font(), this).horizontalAdvance(it.label);
  // Wide enough that the label is not clamped; whatever it does not get belongs to the other
  // parts. In the example at parts() that is 88, so a label of 60 needs 148.
  const qreal wide = 1e6;
  return label + wide - parts(wide).label.width();
}

QRectF MenuRow::label_rect() const {
  return parts(width()).label;
}

QString MenuRow::shown_label() const {
  return QFontMetricsF(label_font(), this)
      .elidedText(item().label, Qt::ElideRight, label_rect().width());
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
  // While a submenu has the focus its own row is the focused one, so this menu's highlighted row
  // does not claim it.
  a.focused = menu_->highlighted() == index_ && menu_->hasFocus();
  // Counted from 1, with separators included in both the position and the total.
  a.position = static_cast<int>(index_) + 1;
  a.set_size = static_cast<int>(menu_->items().size());
  return a;
}

bool MenuRow::accessible_pressable() const {
  return item().kind != MenuItem::Kind::Separator;
}

void MenuRow::accessible_press() {
  // Treated like the keyboard: a submenu opened this way takes the focus.
  menu_->confirm(index_, true);
}

void MenuRow::enterEvent(QEnterEvent* event) {
  Interactive::enterEvent(event);
  menu_->hover_row(index_);
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  // Read first, since the base handler clears it.
  const bool was_pressed = pressed();
  Interactive::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  const MenuItem& it = item();
  // An item takes a release alone (press on the opener, release here); a submenu a click.
  if (it.kind == MenuItem::Kind::Item || (it.kind == MenuItem::Kind::Submenu && was_pressed)) {
    // Comes last because choosing an item can lead the owner to delete the menu and this row.
    // Disabled items get here too and are turned away by confirm().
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
  // Set before any drawing, so it fades the check mark, shortcut and label alike.
  if (it.disabled) p.setOpacity(s_.disabled_opacity);
  if (lit()) {
    p.setPen(Qt::NoPen);
    p.setBrush(s_.highlight);
    p.drawRoundedRect(QRectF(rect()), s_.row_radius, s_.row_radius);
  }
  const Parts at = parts(width());
  const QFont label = label_font();
  p.setFont(label);
  if (it.kind == MenuItem::Kind::Submenu) {
    p.setPen(s_.arrow);
    p.drawText(at.arrow, Qt::AlignVCenter | Qt::AlignRight, QString::fromUtf8(s_.submenu_arrow));
  } else {
    if (it.checked == Check::Checked) {
      p.setPen(s_.label);
      p.drawText(at.check, Qt::AlignCenter, QString::fromUtf8(s_.check_mark));
    }
    if (it.shortcut) {
      p.setFont(shortcut_font());
      p.setPen(s_.shortcut);
      p.drawText(at.shortcut, Qt::AlignVCenter | Qt::AlignRight, *it.shortcut);
      // The label is drawn last with the painter's current font, so the shortcut's font must not
      // stay set.
      p.setFont(label);
    }
  }
  p.setPen(s_.label);
  p.drawText(at.label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown_label());
}

}  // namespace kit::menu

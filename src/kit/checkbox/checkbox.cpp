/*
 * Draws a checkbox row with a box, mark and label, and reports clicks without changing its own
 * state. Activation passes the negated value to the callback; the row looks different only after
 * the owner calls set_checked. The setters return the widget so that calls can be chained.
 */
#include "kit/checkbox/checkbox.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/style/text.h"

namespace kit::checkbox {

Checkbox::Checkbox(const QString& id, QString label, bool checked, QWidget* parent,
                   const style::CheckboxStyle& style)
    : Interactive(parent), s_(style), label_(std::move(label)), checked_(checked) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  // Keyboard focus is off until track_focus turns it on.
  set_focus_stop(false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
}

Checkbox& Checkbox::track_focus() {
  set_focus_stop(true);
  return *this;
}

Checkbox& Checkbox::disabled(bool on) {
  set_disabled(on);
  return *this;
}

Checkbox& Checkbox::on_change(std::function<void(bool)> fn) {
  on_change_ = std::move(fn);
  return *this;
}

// Does not call on_change, so an owner may answer a change by calling this without starting a
// loop.
Checkbox& Checkbox::set_checked(bool checked) {
  if (checked_ != checked) {
    checked_ = checked;
    update();
  }
  return *this;
}

Checkbox& Checkbox::set_label(QString label) {
  label_ = std::move(label);
  // The width depends on the label: resize covers a row outside a layout, updateGeometry tells a
  // layout to ask again.
  resize(sizeHint());
  updateGeometry();
  update();
  return *this;
}

void Checkbox::activate() {
  // The value this row shows, negated: two clicks before a redraw report the same value.
  if (on_change_) on_change_(!checked_);
}

QSize Checkbox::sizeHint() const {
  const qreal text = QFontMetricsF(s_.label_font.qfont()).horizontalAdvance(label_);
  // Has to add up the same parts paintEvent steps through, or the label is cut. With 4 + 16 + 8 +
  // 50.2 + 6 and two borders of 1 it is 86.2, rounded up to 87.
  const qreal w = s_.padding_left + s_.box + s_.gap + text + s_.padding_right + 2 * s_.border;
  return QSize(static_cast<int>(std::ceil(w)), qRound(s_.height));
}

A11y Checkbox::accessibility() const {
  A11y a;
  a.role = QAccessible::CheckBox;
  a.name = label_;
  a.checkable = true;
  a.checked = checked_;
  return a;
}

void Checkbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The base class is named because the setter disabled(bool) hides its getter of the same name.
  if (Interactive::disabled()) p.setOpacity(s_.disabled_opacity);
  // A pen straddles its outline, so shapes move in by half the border to keep the stroke inside.
  const qreal half = s_.border / 2.0;
  const QRectF row = QRectF(rect()).adjusted(half, half, -half, -half);
  p.setPen(QPen(focus_visible() && !Interactive::disabled() ? s_.focus_border : s_.border_color,
                s_.border));
  p.setBrush(hovered() && !Interactive::disabled() ? QBrush(s_.hover_fill) : Qt::NoBrush);
  p.drawRoundedRect(row, s_.radius, s_.radius);

  const qreal bx = s_.border + s_.padding_left;
  // A box of 16 with a border of 1 gives a 15-pixel rectangle, and the stroke brings it back to
  // 16.
  const QRectF box(bx + half, (height() - s_.box) / 2.0 + half, s_.box - s_.border,
                   s_.box - s_.border);
  p.setPen(QPen(checked_ ? s_.checked_border : s_.unchecked_border, s_.border));
  p.setBrush(checked_ ? s_.checked_fill : s_.unchecked_fill);
  p.drawRoundedRect(box, s_.box_radius, s_.box_radius);
  if (checked_) {
    p.setFont(s_.mark_font.qfont());
    p.setPen(s_.mark);
    p.drawText(box, Qt::AlignCenter, QString::fromUtf8(s_.mark_text));
  }
  p.setFont(s_.label_font.qfont());
  p.setPen(s_.label);
  const qreal tx = bx + s_.box + s_.gap;
  p.drawText(QRectF(tx, 0, width() - tx, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

}  // namespace kit::checkbox

/*
 * A child widget of the table that shows and drives its sideways scroll. The table calls sync()
 * whenever its size, row or scroll may have changed; presses and moves go the other way, through
 * drag_to() into the table's set_scroll_x(). The scroll position lives in the table alone, and the
 * thumb is worked out from it each time it is needed.
 */
#include "kit/table/side_scrollbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "kit/scrollbar/scrollbar.h"
#include "kit/table/table.h"

namespace kit::table {

SideScrollbar::SideScrollbar(Table& table, const style::ScrollbarStyle& style)
    : QWidget(&table), table_(table), style_(style) {
  setObjectName(table.objectName() + QStringLiteral("-side-scrollbar"));
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

bool SideScrollbar::wanted() const {
  return table_.overflow() > style_.overflow_slack;
}

void SideScrollbar::sync() {
  const bool show = wanted();
  if (show) {
    const int h = int(style_.track_width);
    // Made after the body and header, it stays over them without a raise: sync() runs from
    // the table's paint, and a raise would ask for another.
    setGeometry(0, table_.height() - h, int(table_.row_width()), h);
  }
  setVisible(show);
  const QRectF thumb = show ? thumb_rect() : QRectF();
  // Compared with the thumb last drawn, so a sync() from the table's paint asks for a repaint just
  // when something moved.
  if (thumb != painted_thumb_) {
    painted_thumb_ = thumb;
    update();
  }
}

QRectF SideScrollbar::thumb_rect() const {
  // The vertical thumb's geometry, turned on its side.
  const auto t = scrollbar::thumb(float(width()), table_.overflow(), -table_.scroll_x(), style_);
  const float bottom = hovered_ ? style_.thumb_hover_right : style_.thumb_right;
  const float h = hovered_ ? style_.thumb_hover_width : style_.thumb_width;
  return QRectF(t.top, height() - bottom - h, t.length, h);
}

void SideScrollbar::paintEvent(QPaintEvent*) {
  painted_thumb_ = thumb_rect();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(painted_thumb_, style_.thumb_radius, style_.thumb_radius);
  p.fillPath(path, hovered_ ? style_.thumb_hover : style_.thumb);
}

void SideScrollbar::drag_to(float x) {
  const auto t = scrollbar::thumb(float(width()), table_.overflow(), -table_.scroll_x(), style_);
  // A thumb with no room to move would make the division below meaningless.
  if (t.travel <= 0) return;
  // With 200 px of travel, a grab of 30 and x at 130, the fraction is 0.5 and the row scrolls half
  // its overflow.
  const float fraction = std::clamp((x - grab_) / t.travel, 0.0f, 1.0f);
  table_.set_scroll_x(fraction * table_.overflow());
  update();
}

void SideScrollbar::mousePressEvent(QMouseEvent* e) {
  e->accept();  // the row beneath is not selected
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  const QRectF thumb = thumb_rect();
  const float x = float(e->position().x());
  if (thumb.left() <= x && x <= thumb.right()) {
    // Keeping the grip point stops the thumb from jumping when a drag begins on it.
    grab_ = x - float(thumb.left());
  } else {
    // A press on the bare track centres the thumb under the pointer, and the drag goes on from
    // there.
    grab_ = float(thumb.width()) / 2;
    drag_to(x);
  }
}

void SideScrollbar::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (pressed_) drag_to(float(e->position().x()));
}

void SideScrollbar::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton) pressed_ = false;
}

void SideScrollbar::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SideScrollbar::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace kit::table

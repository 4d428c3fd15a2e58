/*
 * Paints an optional icon and name and turns left presses and double clicks into callbacks. The
 * rectangles are worked out from the spacer, the style and the current height on each call, so
 * nothing has to be refreshed after a resize. With no callback set, or for another button, the
 * event goes on to QWidget.
 */
#include "panels/title_bar/drag_area.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "kit/style/text.h"

namespace panels::title_bar {

DragArea::DragArea(const QString& id, QWidget* parent, const TitleBarStyle& style)
    : QWidget(parent), s_(style) {
  setObjectName(id);
}

void DragArea::set_brand(QPixmap icon, QString name, int spacer) {
  icon_ = std::move(icon);
  name_ = std::move(name);
  spacer_ = spacer;
  update();
}

QFont DragArea::name_font() const {
  return s_.name_font.qfont();
}

int DragArea::name_width() const {
  return name_.isEmpty() ? 0 : QFontMetrics(name_font()).horizontalAdvance(name_);
}

QRect DragArea::icon_rect() const {
  const int x = spacer_ + int(s_.left_gap);
  const int icon = int(s_.icon);
  return QRect(x, (height() - icon) / 2, icon, icon);
}

QRect DragArea::name_rect() const {
  const QRect icon = icon_rect();
  // QRect::right() is x + width - 1, hence the + 1. With a 78 px spacer the icon covers 84 to 99
  // and the name begins at 100 + 6 = 106.
  const int x = icon.right() + 1 + int(s_.left_gap);
  return QRect(x, 0, name_width(), height());
}

void DragArea::paintEvent(QPaintEvent*) {
  if (name_.isEmpty() && icon_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!icon_.isNull()) p.drawPixmap(icon_rect(), icon_);
  if (!name_.isEmpty()) {
    p.setFont(name_font());
    p.setPen(s_.name);
    p.drawText(name_rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name_);
  }
}

void DragArea::mousePressEvent(QMouseEvent* event) {
  // Qt sends a plain press for the first click of a double click, so on_press_ has already run
  // once before on_double_click_.
  if (event->button() == Qt::LeftButton && on_press_) {
    event->accept();
    on_press_();
    return;
  }
  QWidget::mousePressEvent(event);
}

void DragArea::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click: the double-click action instead of a move.
  if (event->button() == Qt::LeftButton && on_double_click_) {
    event->accept();
    on_double_click_();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace panels::title_bar

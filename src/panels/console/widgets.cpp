/*
 * Small pieces for building panels: an icon, helpers that make labels and empty states, a bar with
 * an optional hairline, and a coloured dot. The bar and the dot take their measures from kBar and
 * paint themselves; Qt's parent ownership deletes whatever is created with a parent.
 */
#include "panels/console/widgets.h"

#include <QHBoxLayout>
#include <QPainter>

#include "kit/empty_state/empty_state.h"
#include "panels/console/style.h"

namespace panels::console {

const char kTerminalIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><rect x=\"3\" y=\"4.5\" width=\"18\" height=\"15\" rx=\"2\"/>"
    "<path d=\"M7 9.5 10 12 7 14.5\"/><path d=\"M12.5 14.5H17\"/></svg>";

kit::label::Label* text_label(const QString& text, const kit::style::Font& font, QColor color,
                              QWidget* parent) {
  auto* l = new kit::label::Label(QString(), font, color, parent);
  l->set_text(text);
  return l;
}

kit::empty_state::EmptyState* body_empty(const QString& id, const char* svg, const QString& title,
                                         QWidget* parent) {
  auto* state = new kit::empty_state::EmptyState(id, title, parent);
  state->svg(QByteArray(svg)).compact();
  return state;
}

// The row starts empty, for others to fill. The fixed vertical policy holds the bar at its
// layout's height, so spare space goes to its neighbours.
Bar::Bar(Border border, QWidget* parent) : QWidget(parent), border_(border) {
  const auto& s = kBar;
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(int(s.inset_x), int(s.inset_y), int(s.inset_x), int(s.inset_y));
  row_->setSpacing(int(s.gap));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Bar::paintEvent(QPaintEvent*) {
  if (border_ == Border::None) return;
  QPainter p(this);
  // The bottom line sits on the last pixel row inside the widget: y 33 for a height of 34.
  const int y = border_ == Border::Top ? 0 : height() - 1;
  p.fillRect(QRect(0, y, width(), 1), kBar.border);
}

Dot::Dot(QWidget* parent) : QWidget(parent) {
  setFixedSize(int(kBar.dot), int(kBar.dot));
}

void Dot::set_color(QColor color) {
  // Setting the same colour again costs no repaint.
  if (color == color_) return;
  color_ = color;
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Without an outline the circle fills exactly the widget's square.
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()));
}

}  // namespace panels::console

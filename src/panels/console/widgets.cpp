#include "panels/console/widgets.h"

#include <QHBoxLayout>
#include <QPainter>

#include "panels/console/style.h"

namespace panels::console {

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
  const int y = border_ == Border::Top ? 0 : height() - 1;
  p.fillRect(QRect(0, y, width(), 1), kBar.border);
}

Dot::Dot(QWidget* parent) : QWidget(parent) {
  setFixedSize(int(kBar.dot), int(kBar.dot));
}

void Dot::set_color(QColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()));
}

}  // namespace panels::console

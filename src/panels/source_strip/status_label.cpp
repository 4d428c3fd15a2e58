#include "panels/source_strip/status_label.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include "kit/style/text.h"

namespace panels::source_strip {

StatusLabel::StatusLabel(const QString& id, float size, QWidget* parent)
    : QWidget(parent), size_(size) {
  setObjectName(id);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusLabel::set(QString text, QColor color) {
  if (text == text_ && color == color_) return;
  const bool resized = text.isEmpty() != text_.isEmpty() || text.size() != text_.size();
  text_ = std::move(text);
  color_ = std::move(color);
  setAccessibleName(text_);
  if (resized) updateGeometry();
  update();
}

QSize StatusLabel::sizeHint() const {
  QFontMetricsF m(kit::style::font(size_));
  return QSize(qCeil(m.horizontalAdvance(text_)), qCeil(m.height()));
}

void StatusLabel::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setFont(kit::style::font(size_));
  p.setPen(color_);
  p.setClipRect(rect());
  p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

}  // namespace panels::source_strip

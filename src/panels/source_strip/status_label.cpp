#include "panels/source_strip/status_label.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

namespace panels::source_strip {

StatusLabel::StatusLabel(const QString& id, const kit::style::Font& font, QWidget* parent)
    : QWidget(parent), font_(font.qfont()) {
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
  QFontMetricsF m(font_);
  return QSize(qCeil(m.horizontalAdvance(text_)), qCeil(m.height()));
}

void StatusLabel::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setFont(font_);
  p.setPen(color_);
  p.setClipRect(rect());
  p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

}  // namespace panels::source_strip

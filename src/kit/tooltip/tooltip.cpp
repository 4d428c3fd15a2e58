#include "kit/tooltip/tooltip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/shadow.h"

namespace kit::tooltip {

Tooltip::Tooltip(QString text, std::optional<QString> detail, const style::TooltipStyle& style,
                 QWidget* parent)
    : QWidget(parent), text_(std::move(text)), detail_(std::move(detail)), style_(style) {
  install_accessibility();
  setObjectName(QStringLiteral("tooltip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
  DropShadow::attach(this, style_.radius, style_.shadows);
}

QSize Tooltip::sizeHint() const {
  // A text may hold line breaks (a reason under a title): every line is measured.
  const QRectF lines = QFontMetricsF(style_.text_font.qfont())
                           .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft, text_);
  qreal w = lines.width();
  qreal h = lines.height();
  if (detail_) {
    const QFontMetricsF detail(style_.detail_font.qfont());
    w += style_.gap + detail.horizontalAdvance(*detail_);
    h = std::max(h, detail.height());
  }
  w += 2 * (style_.padding_x + style_.border);
  h += 2 * (style_.padding_y + style_.border);
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

A11y Tooltip::accessibility() const {
  A11y a;
  a.role = QAccessible::ToolTip;
  a.name = detail_ ? text_ + QLatin1Char(' ') + *detail_ : text_;
  return a;
}

void Tooltip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal half = style_.border / 2.0;
  const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
  p.setPen(QPen(style_.border_color, style_.border));
  p.setBrush(style_.background);
  p.drawRoundedRect(box, style_.radius, style_.radius);

  const QRectF inner =
      QRectF(rect()).adjusted(style_.padding_x + style_.border, style_.padding_y + style_.border,
                              -style_.padding_x - style_.border, -style_.padding_y - style_.border);
  p.setFont(style_.text_font.qfont());
  p.setPen(style_.text);
  p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text_);
  if (detail_) {
    const qreal x = QFontMetricsF(style_.text_font.qfont())
                        .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft, text_)
                        .width() +
                    style_.gap;
    p.setFont(style_.detail_font.qfont());
    p.setPen(style_.detail);
    p.drawText(inner.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *detail_);
  }
}

}  // namespace kit::tooltip

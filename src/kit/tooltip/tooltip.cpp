/*
 * Measures and paints a framed box with a text and an optional second text on its right. Measuring
 * and painting use the same wrap flags and text box, so the drawn lines fit the computed size. The
 * widget sizes itself when it is built and again when its maximum width changes.
 */
#include "kit/tooltip/tooltip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/shadow.h"

namespace kit::tooltip {

// The style is kept by reference, so it must outlive the tooltip.
Tooltip::Tooltip(QString text, std::optional<QString> detail, const style::TooltipStyle& style,
                 QWidget* parent)
    : QWidget(parent), text_(std::move(text)), detail_(std::move(detail)), style_(style) {
  install_accessibility();
  setObjectName(QStringLiteral("tooltip"));
  // Without this a tooltip lying under the pointer would take the hover from the element below it,
  // which would then get a leave event.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
  DropShadow::attach(this, style_.radius, style_.shadows);
}

void Tooltip::set_max_width(int width) {
  max_width_ = width;
  resize(sizeHint());
  update();
}

int Tooltip::text_flags() const {
  return Qt::AlignLeft | (max_width_ > 0 ? Qt::TextWordWrap : 0);
}

QRectF Tooltip::text_box() const {
  // With no limit the room is so wide that only line breaks in the text itself end a line.
  qreal room = 1e6;
  if (max_width_ > 0) {
    // With a limit of 300, a padding of 8 and a border of 1, the text gets 300 - 2 * 9 = 282, less
    // the gap and the detail's width if there is one.
    room = max_width_ - 2 * (style_.padding_x + style_.border);
    if (detail_) {
      room -= style_.gap + QFontMetricsF(style_.detail_font.qfont()).horizontalAdvance(*detail_);
    }
    // A long detail can use up all the room; the rectangle must not get a negative width.
    room = std::max<qreal>(room, 1);
  }
  // A text may hold line breaks (a reason under a title): every line is measured.
  return QFontMetricsF(style_.text_font.qfont())
      .boundingRect(QRectF(0, 0, room, 1e6), text_flags(), text_);
}

QSize Tooltip::sizeHint() const {
  const QRectF lines = text_box();
  qreal w = lines.width();
  qreal h = lines.height();
  if (detail_) {
    const QFontMetricsF detail(style_.detail_font.qfont());
    w += style_.gap + detail.horizontalAdvance(*detail_);
    // The detail stays on one line, so it adds height only where it is taller than the whole text.
    h = std::max(h, detail.height());
  }
  w += 2 * (style_.padding_x + style_.border);
  h += 2 * (style_.padding_y + style_.border);
  // Rounded up, since losing a fraction of a pixel could clip the text or wrap its last word.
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
  // A pen is centred on its path, so the box moves in by half the border to keep the whole stroke
  // inside the widget.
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
  p.drawText(inner, text_flags() | Qt::AlignVCenter, text_);
  if (detail_) {
    // The detail starts after the widest line of the text, by the same sum that sizeHint uses, so
    // it lands in the space kept for it.
    const qreal x = text_box().width() + style_.gap;
    p.setFont(style_.detail_font.qfont());
    p.setPen(style_.detail);
    p.drawText(inner.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *detail_);
  }
}

}  // namespace kit::tooltip

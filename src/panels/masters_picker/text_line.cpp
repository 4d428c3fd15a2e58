/*
 * Measures and paints one text in one of three modes: full width, cut with an ellipsis, or
 * wrapped. The setters change the mode and tell the layout, which then asks the size functions
 * again. What is cut is not stored: shown_text works it out from the current width, so painting,
 * tooltip and accessibility agree after a resize.
 */
#include "panels/masters_picker/text_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/tooltip/hover.h"

namespace panels::masters_picker {

TextLine::TextLine(const TextStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Returning nothing suppresses the tooltip while the whole text fits.
  kit::tooltip::whole_text_tooltip(this, [this]() -> std::optional<QString> {
    if (shown_text() == text_) return std::nullopt;
    return text_;
  });
}

QRectF TextLine::inner() const {
  return QRectF(rect()).adjusted(pad_ + (border_ ? *border_ : 0), 0, -pad_, 0);
}

QString TextLine::shown_text() const {
  // Wrapping wins over eliding when both are on.
  if (!elide_ || wrap_) return text_;
  return QFontMetricsF(style_.font.qfont()).elidedText(text_, Qt::ElideRight, inner().width());
}

void TextLine::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void TextLine::set_style(const TextStyle& style) {
  style_ = style;
  updateGeometry();
  update();
}

void TextLine::set_elide(bool on) {
  elide_ = on;
  // Ignored lets the layout squeeze the line below its hint; with Fixed it would keep its full
  // width and never be cut.
  setSizePolicy(on ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateGeometry();
}

void TextLine::set_wrap(bool on) {
  wrap_ = on;
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(on);
  setSizePolicy(policy);
  updateGeometry();
}

void TextLine::set_chip(std::optional<float> border, float radius, float pad,
                        std::optional<QColor> fill) {
  border_ = border;
  radius_ = radius;
  pad_ = pad;
  fill_ = fill;
  updateGeometry();
}

QSize TextLine::sizeHint() const {
  const QFontMetricsF m(style_.font.qfont());
  // Rounded up so that the text is not clipped: 40.2 wide with padding 6 and border 1 makes 54.2,
  // thus 55.
  const qreal w = std::ceil(m.horizontalAdvance(text_) + 2 * pad_ + (border_ ? 2 * *border_ : 0));
  const qreal h = std::ceil(m.height() + (border_ || fill_ ? 2 : 0));
  return {static_cast<int>(w), static_cast<int>(h)};
}

QSize TextLine::minimumSizeHint() const {
  if (elide_ || wrap_) return {0, sizeHint().height()};
  return sizeHint();
}

int TextLine::heightForWidth(int width) const {
  const QFontMetricsF m(style_.font.qfont());
  // The large height only keeps the bound from limiting the result; the width decides the
  // wrapping.
  const QRectF r = m.boundingRect(QRectF(0, 0, width, 100000), Qt::TextWordWrap, text_);
  return static_cast<int>(std::ceil(r.height()));
}

kit::A11y TextLine::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::StaticText;
  a.name = text_;
  if (shown_text() != text_) a.description = text_;
  return a;
}

void TextLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (border_ || fill_) {
    // A pen is centred on its path, so the box shrinks by half the border, 0.5 for a width of 1,
    // to keep the outline inside the widget.
    const qreal half = border_ ? *border_ / 2.0 : 0;
    p.setPen(border_ ? QPen(kPicker.line, *border_) : Qt::NoPen);
    p.setBrush(fill_ ? QBrush(*fill_) : Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius_, radius_);
  }
  p.setFont(style_.font.qfont());
  p.setPen(style_.color);
  if (wrap_) {
    p.drawText(inner(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
    return;
  }
  p.drawText(inner(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_text());
}

}  // namespace panels::masters_picker

/*
 * Draws two kinds of single text line: a status line holding a summary followed by an optional
 * error, and a plain line with an optional filled box behind it. Their setters store the values,
 * update the accessible name and ask for a repaint, and do nothing when the values are unchanged,
 * so callers can set them on every render. Painting works from the stored values alone.
 */
#include "panels/players/status_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <string_view>

namespace panels::players {

StatusLine::StatusLine(const QString& id, QWidget* parent, const DetailsStyle& style)
    : QWidget(parent), s_(style) {
  setObjectName(id);
  setFixedHeight(int(s_.status_height));
}

void StatusLine::set(QString summary, std::optional<QString> error) {
  if (summary == summary_ && error == error_) return;
  summary_ = std::move(summary);
  error_ = std::move(error);
  setAccessibleName(error_ ? (summary_.isEmpty() ? error_text() : summary_ + " " + error_text())
                           : summary_);
  update();
}

QString StatusLine::error_text() const {
  return error_ ? QStringLiteral("Last refresh failed: %1").arg(*error_) : QString();
}

QSize StatusLine::sizeHint() const {
  return QSize(200, int(s_.status_height));
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont font = s_.status_font.qfont();
  p.setFont(font);
  qreal x = s_.status_padding;
  const qreal right = width() - s_.status_padding;
  if (!summary_.isEmpty()) {
    p.setPen(s_.summary);
    const qreal w = text_.advance(font, summary_);
    p.drawText(QRectF(x, 0, std::max<qreal>(0, right - x), height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, summary_);
    x += w + s_.status_gap;
  }
  if (error_) {
    p.setPen(s_.error);
    // A long summary can push x past the right edge; the room is then zero, not negative.
    const qreal room = std::max<qreal>(0, right - x);
    const QString text = text_.elided(font, error_text(), room);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

TextLine::TextLine(const QString& id, const kit::style::Font& font, QWidget* parent)
    : QWidget(parent),
      font_px_(font.px),
      mono_(std::string_view(font.family) == kit::style::palette::kMono),
      weight_(font.weight) {
  setObjectName(id);
}

void TextLine::set(QString text, QColor colour) {
  if (text == text_ && colour == colour_) return;
  text_ = std::move(text);
  colour_ = colour;
  setAccessibleName(text_);
  // The size hint depends on the text, so the layout has to be told as well as the painter.
  updateGeometry();
  update();
}

TextLine& TextLine::mono(bool on) {
  mono_ = on;
  return *this;
}

TextLine& TextLine::weight(int weight) {
  weight_ = weight;
  return *this;
}

TextLine& TextLine::boxed(QColor fill, float padding) {
  box_ = fill;
  box_padding_ = padding;
  return *this;
}

TextLine& TextLine::padding(float horizontal) {
  padding_ = horizontal;
  return *this;
}

QFont TextLine::font() const {
  QFont f(mono_ ? kit::style::palette::kMono : kit::style::palette::kSans);
  // Qt rejects a pixel size of zero or less, so tiny sizes are raised to 1.
  f.setPixelSize(std::max(1, qRound(font_px_)));
  if (weight_ != 400) f.setWeight(QFont::Weight(weight_));
  return f;
}

QSize TextLine::sizeHint() const {
  const QFontMetricsF m(font());
  const qreal pad = padding_ + box_padding_;
  // Both paddings count on each side, but only the box padding adds height: with padding 8 and box
  // padding 4 the hint is 24 wider than the text and 12 taller than the font.
  return QSize(qCeil(m.horizontalAdvance(text_) + 2 * pad),
               qCeil(m.height() + 2 * box_padding_ + 4));
}

// The zero width lets a long text be cut off instead of forcing its parent wider, while the height
// is kept in full.
QSize TextLine::minimumSizeHint() const {
  return QSize(0, sizeHint().height());
}

void TextLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (box_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*box_);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
  }
  p.setFont(font());
  p.setPen(colour_);
  const qreal pad = padding_ + box_padding_;
  p.drawText(QRectF(pad, 0, std::max<qreal>(0, width() - 2 * pad), height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

}  // namespace panels::players

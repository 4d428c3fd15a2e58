#include "dialogs/settings/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "kit/style/text.h"

namespace dialogs::settings {

Text::Text(const QString& id, float size, QColor color, bool wrap, QWidget* parent)
    : Text(id, kit::style::sans(size), color, wrap, parent) {}

Text::Text(const QString& id, const kit::style::Font& font, QColor color, bool wrap,
           QWidget* parent)
    : QWidget(parent), color_(color), wrap_(wrap) {
  kit::install_accessibility();
  setObjectName(id);
  setFont(font.qfont());
  // A wrapped text takes the height its width needs; a fixed policy would hold it to a line.
  QSizePolicy policy(QSizePolicy::Preferred, wrap_ ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  policy.setHeightForWidth(wrap_);
  setSizePolicy(policy);
}

void Text::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
  // The text is the accessible name; the help line is read out when it changes.
  kit::announce_name(this);
}

void Text::set_color(QColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Text::set_padding(int left, int top, int bottom) {
  left_ = left;
  top_ = top;
  bottom_ = bottom;
  updateGeometry();
}

QSize Text::sizeHint() const {
  const QFontMetricsF fm(font());
  return QSize(left_ + static_cast<int>(std::ceil(fm.horizontalAdvance(text_))),
               top_ + bottom_ + static_cast<int>(std::ceil(fm.height())));
}

QSize Text::minimumSizeHint() const {
  // One line: a wrapped text asks for the rest through heightForWidth.
  return QSize(0, sizeHint().height());
}

int Text::heightForWidth(int width) const {
  if (!wrap_) return sizeHint().height();
  const QFontMetricsF fm(font());
  const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(width - left_, 1), 1e6),
                                   Qt::TextWordWrap | Qt::AlignLeft, text_);
  return top_ + bottom_ + static_cast<int>(std::ceil(std::max(r.height(), fm.height())));
}

kit::A11y Text::accessibility() const {
  kit::A11y a;
  a.role = role_;
  a.name = text_;
  return a;
}

QRect Text::text_rect() const {
  return rect().adjusted(left_, top_, 0, -bottom_);
}

void Text::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(color_);
  p.setClipRect(rect());
  if (wrap_) {
    p.drawText(text_rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  } else {
    p.drawText(text_rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
  }
}

}  // namespace dialogs::settings

/*
 * Builds a label that shows its text literally: the format is fixed to plain text, so markup in a
 * string appears as typed.
 */
#include "kit/plain_label.h"

#include <QLabel>

#include "kit/style/palette.h"

namespace kit {

QLabel* plain_label(const QString& id, const QColor& colour, int pixel_size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(id);
  QFont font(style::palette::kSans);
  font.setPixelSize(pixel_size);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace kit

#pragma once

#include <QFont>
#include <QtMath>

#include "kit/style/palette.h"

namespace kit::style {

// A kit font: family, size in logical px (rounded to whole px), weight.
inline QFont font(float px, int weight = QFont::Normal, const char* family = palette::kSans) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(qMax(1, qRound(px)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// One drop shadow of a raised surface.
struct Shadow {
  QColor color;
  float dx = 0;
  float dy = 0;
  float blur = 0;
  float spread = 0;
};

}  // namespace kit::style

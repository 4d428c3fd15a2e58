#pragma once

#include <QFont>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// A kit font from its parts; styles name theirs as a `Font`.
inline QFont font(float px, int weight = QFont::Normal, const char* family = palette::kSans) {
  return Font{family, px, weight}.qfont();
}

// One drop shadow of a raised surface.
struct Shadow {
  QColor color;
  float dx;
  float dy;
  float blur;
  float spread;
};

}  // namespace kit::style

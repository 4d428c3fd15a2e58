#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// A whole-number field: a fixed-width text field and an optional unit after it.
struct NumberFieldStyle {
  float width;  // of the box, unless the creator gives another
  float gap;
  Font suffix_font;  // the family is the field's own; the size is set in points
  QColor suffix_color;
};

inline const NumberFieldStyle kNumberField{
    .width = 84,
    .gap = 6,
    .suffix_font = sans(12),
    .suffix_color = palette::kSecondary,
};

}  // namespace kit::style

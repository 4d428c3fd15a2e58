#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::list_empty {

// The Steam key form inside the empty list: the field, then its error line.
struct KeyFormStyle {
  float gap;
  kit::style::Font error_font;
  QColor error;
};

inline const KeyFormStyle kKeyForm{
    .gap = 6,
    .error_font = kit::style::sans(12),
    .error = kit::style::palette::kError,
};

}  // namespace panels::list_empty

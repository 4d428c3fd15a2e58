#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace kit::style {

// The shared rows of dialog forms.
struct FormStyle {
  float label_width = 70;
  float gap = 8;
  float text_size = 12;
  QColor label;
  QColor secondary;
  float footer_padding_top = 4;
};

inline const FormStyle kForm{
    .label = palette::kLabel,
    .secondary = palette::kSecondary,
};

}  // namespace kit::style

/*
 * Gives the rows of dialog forms one label width, gap, font and pair of text colours, so that
 * forms reading kForm line up alike.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// The shared rows of dialog forms.
struct FormStyle {
  float label_width;
  float gap;
  Font text_font;
  QColor label;
  QColor secondary;
  float footer_padding_top;
};

inline const FormStyle kForm{
    .label_width = 70,
    .gap = 8,
    .text_font = sans(12),
    .label = palette::kLabel,
    .secondary = palette::kSecondary,
    .footer_padding_top = 4,
};

}  // namespace kit::style

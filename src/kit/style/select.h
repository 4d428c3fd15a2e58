/*
 * Defines the look of a drop-down button and the spacing of the list it opens, with kSelect as the
 * constant instance built from the palette.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

struct SelectStyle {
  float height;
  float gap;
  float padding_left;
  float padding_right;
  float radius;
  float border;
  QColor border_color;
  QColor fill;
  // Same colour as hover_fill, so pointing at an open select does not change its fill.
  QColor open_fill;
  QColor hover_fill;
  QColor focus_border;
  Font text_font;
  QColor text;
  // UTF-8 text, to be decoded as such: U+25BE is more than one byte.
  const char* arrow_text;
  QColor arrow;
  float menu_gap;  // the list lies this far below the button
  float window_margin;
};

inline const SelectStyle kSelect{
    .height = 24,
    .gap = 6,
    .padding_left = 8,
    .padding_right = 6,
    .radius = 8,
    .border = 1,
    .border_color = palette::kHairline,
    .fill = palette::kFieldFill,
    .open_fill = palette::kHoverStrong,
    .hover_fill = palette::kHoverStrong,
    .focus_border = palette::kSecondary,
    .text_font = sans(12),
    .text = palette::kText,
    .arrow_text = "\u25BE",
    .arrow = palette::kSecondary,
    .menu_gap = 4,
    .window_margin = 8,
};

}  // namespace kit::style

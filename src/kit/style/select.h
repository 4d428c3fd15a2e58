#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace kit::style {

struct SelectStyle {
  float height = 24;
  float gap = 6;
  float padding_left = 8;
  float padding_right = 6;
  float radius = 8;
  float border = 1;
  QColor border_color;
  QColor fill;
  QColor open_fill;
  QColor hover_fill;
  QColor focus_border;
  float text_size = 12;
  QColor text;
  const char* arrow_text = "\u25BE";
  QColor arrow;
  int menu_gap = 4;  // the list lies this far below the button
  int window_margin = 8;
};

inline const SelectStyle kSelect{
    .border_color = palette::kHairline,
    .fill = palette::kFieldFill,
    .open_fill = palette::kHoverStrong,
    .hover_fill = palette::kHoverStrong,
    .focus_border = palette::kSecondary,
    .text = palette::kText,
    .arrow = palette::kSecondary,
};

}  // namespace kit::style

#pragma once

#include <QColor>

#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct TooltipStyle {
  float gap = 8;
  float padding_x = 8;
  float padding_y = 4;
  float radius = 6;
  float border = 1;
  QColor border_color;
  QColor background;
  float text_size = 12;
  QColor text;
  float detail_size = 11;
  QColor detail;
  Shadow shadows[2];
  // Where the tooltip sits relative to the pointer.
  int pointer_dx = 0;
  int pointer_dy = 20;
  int window_margin = 8;
};

inline const TooltipStyle kTooltip{
    .border_color = palette::kHoverStrong,
    .background = palette::kRaised,
    .text = palette::kText,
    .detail = palette::kSecondary,
    .shadows = {{palette::kShadow, 0, 4, 6, -1}, {palette::kShadow, 0, 2, 4, -2}},
};

}  // namespace kit::style

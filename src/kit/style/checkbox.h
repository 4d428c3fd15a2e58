#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace kit::style {

struct CheckboxStyle {
  float height = 24;
  float gap = 6;
  float padding_left = 4;
  float padding_right = 6;
  float radius = 8;
  float border = 1;
  QColor border_color;
  QColor hover_fill;
  QColor focus_border;
  float box = 14;
  float box_radius = 6;
  QColor checked_border;
  QColor checked_fill;
  QColor unchecked_border;
  QColor unchecked_fill;
  float mark_size = 10;
  QColor mark;
  const char* mark_text = "\u2713";
  float label_size = 12;
  QColor label;
};

inline const CheckboxStyle kCheckbox{
    .border_color = palette::kTransparent,
    .hover_fill = palette::kHoverFaint,
    .focus_border = palette::kSecondary,
    .checked_border = palette::kLightFill,
    .checked_fill = palette::kLightFill,
    .unchecked_border = palette::kHoverStrong,
    .unchecked_fill = palette::kFieldFill,
    .mark = palette::kSurface,
    .label = palette::kLabel,
};

}  // namespace kit::style

#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace kit::style {

// The vertical overlay scrollbar.
struct ScrollbarStyle {
  float track_width;
  float thumb_right;
  float thumb_width;
  float thumb_hover_right;
  float thumb_hover_width;
  float thumb_radius;
  float min_thumb;       // a thumb is never shorter than this
  float overflow_slack;  // content overflowing by no more than this shows no scrollbar
  QColor thumb;
  QColor thumb_hover;
};

inline const ScrollbarStyle kScrollbar{
    .track_width = 14,
    .thumb_right = 4,
    .thumb_width = 6,
    .thumb_hover_right = 2,
    .thumb_hover_width = 10,
    .thumb_radius = 5,
    .min_thumb = 24,
    .overflow_slack = 0.5f,
    .thumb = palette::kHoverStrong,
    .thumb_hover = palette::kThumbHover,
};

}  // namespace kit::style

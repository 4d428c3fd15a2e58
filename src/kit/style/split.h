#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace kit::style {

// The split pane's divider.
struct SplitStyle {
  float divider;   // thickness along the axis
  float border;    // hairline on the divider's leading edge
  float key_step;  // ratio change of one arrow key
  float key_min;   // the keyboard keeps the ratio within these
  float key_max;
  float default_min;  // pane minimums before the owner sets its own
  QColor background;
  QColor border_colour;
  QColor hover;
  QColor focus;
};

inline const SplitStyle kSplit{
    .divider = 5,
    .border = 1,
    .key_step = 0.02f,
    .key_min = 0.05f,
    .key_max = 0.95f,
    .default_min = 120,
    .background = palette::kWindow,
    .border_colour = palette::kHairline,
    .hover = palette::kHairline,
    .focus = palette::kSecondary,
};

}  // namespace kit::style

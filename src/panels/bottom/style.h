/*
 * Sizes and colours for the bottom panel; BottomPanel keeps only a reference, so a set passed in
 * place of kBottom must outlive it.
 */
#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::bottom {

struct BottomStyle {
  float bar_height;
  float bar_border;
  QColor background;
  QColor bar;
  QColor bar_border_color;
};

inline const BottomStyle kBottom{
    .bar_height = 28,
    .bar_border = 1,
    .background = kit::style::palette::kWindow,
    .bar = kit::style::palette::kStatusBar,
    .bar_border_color = kit::style::palette::kHairline,
};

}  // namespace panels::bottom

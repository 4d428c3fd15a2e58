#pragma once

#include <QColor>

#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct MenuStyle {
  float min_width = 220;
  float padding = 4;
  float radius = 10;
  float border = 1;
  QColor border_color;
  QColor background;
  Shadow shadows[2];
  float separator_height = 1;
  float separator_margin = 4;
  QColor separator;
  float row_height = 24;
  float row_padding = 8;
  float row_gap = 8;
  float row_radius = 6;
  QColor highlight;
  float disabled_opacity = 0.4f;
  float check_width = 12;
  const char* check_mark = "\u2713";
  float label_size = 12;
  QColor label;
  float shortcut_size = 11;
  QColor shortcut;
  const char* submenu_arrow = "\u203A";
  QColor arrow;
  // A submenu opens this far right of its row and this far above it.
  int submenu_dx = 4;
  int submenu_dy = -5;
  int window_margin = 8;
};

inline const MenuStyle kMenu{
    .border_color = palette::kHoverStrong,
    .background = palette::kRaised,
    .shadows = {{palette::kShadow, 0, 10, 15, -3}, {palette::kShadow, 0, 4, 6, -4}},
    .separator = palette::kHairline,
    .highlight = palette::kHoverStrong,
    .label = palette::kText,
    .shortcut = palette::kSecondary,
    .arrow = palette::kSecondary,
};

}  // namespace kit::style

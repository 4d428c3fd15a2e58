/*
 * Collects the look of a popup menu: its panel, separators, rows with check mark and shortcut, and
 * the placement of submenus. In kMenu the designated initialisers must keep the declaration order,
 * and a field left out would become zero, null or an invalid colour.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct MenuStyle {
  float min_width;
  float padding;
  float radius;
  float border;
  QColor border_color;
  QColor background;
  Shadow shadows[2];
  float separator_height;
  float separator_margin;
  QColor separator;
  float row_height;
  float row_padding;
  float row_gap;
  // The panel's radius 10 less its padding 4, so a highlighted row's corners follow the panel's.
  float row_radius;
  QColor highlight;
  float disabled_opacity;
  float check_width;
  const char* check_mark;
  Font label_font;
  QColor label;
  Font shortcut_font;
  QColor shortcut;
  const char* submenu_arrow;
  QColor arrow;
  // A submenu opens this far right of its row and this far above it.
  float submenu_dx;
  // Negative moves up: 5 is the panel's border 1 plus its padding 4, which brings the submenu's
  // first row level with the row that opened it.
  float submenu_dy;
  float window_margin;
};

inline const MenuStyle kMenu{
    .min_width = 220,
    .padding = 4,
    .radius = 10,
    .border = 1,
    .border_color = palette::kHoverStrong,
    .background = palette::kRaised,
    .shadows = {{palette::kShadow, 0, 10, 15, -3}, {palette::kShadow, 0, 4, 6, -4}},
    .separator_height = 1,
    .separator_margin = 4,
    .separator = palette::kHairline,
    .row_height = 24,
    .row_padding = 8,
    .row_gap = 8,
    .row_radius = 6,
    .highlight = palette::kHoverStrong,
    .disabled_opacity = 0.4f,
    .check_width = 12,
    .check_mark = "\u2713",
    .label_font = sans(12),
    .label = palette::kText,
    .shortcut_font = sans(11),
    .shortcut = palette::kSecondary,
    .submenu_arrow = "\u203A",
    .arrow = palette::kSecondary,
    .submenu_dx = 4,
    .submenu_dy = -5,
    .window_margin = 8,
};

}  // namespace kit::style

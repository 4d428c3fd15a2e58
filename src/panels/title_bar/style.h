#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::title_bar {

// Sizes and colours of the title row. The fixed measures are the ones the bar is laid out
// by; the colours of the row, its separator and its texts are this view's own choice.
struct TitleBarStyle {
  float row_height;
  float row_gap;
  float row_padding;    // each side, default mode only
  float left_gap;       // between the drag area's children
  float inset_default;  // room of the system window buttons
  float inset_bare;     // full screen or own buttons
  float own_inset_extra;
  float icon;
  kit::style::Font name_font;
  kit::style::Font group_font;
  float filter_width;
  float filter_min_width;
  float compact_threshold;
  float compact_threshold_own;
  float cluster_gap;
  float group_gap;
  float button_gap;
  float control_height;
  float group_select_width;
  float refresh_width;
  float square;
  float menu_width;
  float menu_dx;  // a 300 px menu ends at the right edge of the 22 px button
  float menu_dy;
  float caption_spacer;
  float caption_width;
  kit::style::Font caption_glyph;
  QColor background;
  QColor separator;
  QColor name;
  QColor group_text;
  kit::style::StateColors caption_fill;
  kit::style::StateColors caption_text;
  kit::style::StateColors close_fill;
  kit::style::StateColors close_text;
};

inline const TitleBarStyle kTitleBar{
    .row_height = 44,
    .row_gap = 8,
    .row_padding = 8,
    .left_gap = 6,
    .inset_default = 84,
    .inset_bare = 8,
    .own_inset_extra = 8,
    .icon = 16,
    .name_font = kit::style::sans(13, QFont::DemiBold),
    .group_font = kit::style::sans(12),
    .filter_width = 340,
    .filter_min_width = 160,
    .compact_threshold = 1200,
    .compact_threshold_own = 1492,
    .cluster_gap = 8,
    .group_gap = 6,
    .button_gap = 2,
    .control_height = 22,
    .group_select_width = 130,
    .refresh_width = 104,
    .square = 22,
    .menu_width = 300,
    .menu_dx = -278,
    .menu_dy = 26,
    .caption_spacer = 8,
    .caption_width = 46,
    .caption_glyph = kit::style::sans(12),
    .background = kit::style::palette::kWindow,
    .separator = kit::style::palette::kStatusBorder,
    .name = kit::style::palette::kText,
    .group_text = kit::style::palette::kSecondary,
    .caption_fill = {.normal = kit::style::palette::kTransparent,
                     .hover = kit::style::palette::kFocusFill,
                     .pressed = kit::style::palette::kHoverStrong},
    .caption_text = {.normal = kit::style::palette::kLabel},
    .close_fill = {.normal = kit::style::palette::kTransparent,
                   .hover = kit::style::palette::kCloseHover,
                   .pressed = kit::style::palette::kClosePressed},
    .close_text = {.normal = kit::style::palette::kLabel,
                   .hover = kit::style::palette::kWhite,
                   .pressed = kit::style::palette::kWhite},
};

}  // namespace panels::title_bar

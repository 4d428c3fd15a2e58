/*
 * Describes a tooltip with a main text and a dimmer, smaller detail text, and its offset from the
 * pointer, in the constant kTooltip.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct TooltipStyle {
  float gap;
  float padding_x;
  float padding_y;
  float radius;
  float border;
  QColor border_color;
  QColor background;
  Font text_font;
  QColor text;
  Font detail_font;
  QColor detail;
  // The negative spreads, -1 and -2, stand for shadows slightly smaller than the tooltip itself.
  Shadow shadows[2];
  // Where the tooltip sits relative to the pointer.
  float pointer_dx;
  // Positive is downwards: 20 px puts the tooltip below the pointer, so the cursor does not cover
  // its text.
  float pointer_dy;
  float window_margin;
};

inline const TooltipStyle kTooltip{
    .gap = 8,
    .padding_x = 8,
    .padding_y = 4,
    .radius = 6,
    .border = 1,
    .border_color = palette::kHoverStrong,
    .background = palette::kRaised,
    .text_font = sans(12),
    .text = palette::kText,
    .detail_font = sans(11),
    .detail = palette::kSecondary,
    .shadows = {{palette::kShadow, 0, 4, 6, -1}, {palette::kShadow, 0, 2, 4, -2}},
    .pointer_dx = 0,
    .pointer_dy = 20,
    .window_margin = 8,
};

}  // namespace kit::style

/*
 * Holds the measurements, fonts and colours of a labelled check box in one struct with one
 * constant instance, kCheckbox. Its colours come from the palette, whose inline constants are
 * initialised first because palette.h is included above.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

struct CheckboxStyle {
  float height;
  float gap;
  float padding_left;
  float padding_right;
  float radius;
  float border;
  QColor border_color;
  QColor hover_fill;
  QColor focus_border;
  float box;
  float box_radius;
  // Same colour as checked_fill, so a checked box shows no separate edge.
  QColor checked_border;
  QColor checked_fill;
  QColor unchecked_border;
  QColor unchecked_fill;
  Font mark_font;
  QColor mark;
  // UTF-8 text: U+2713 takes three bytes, and decoding it as Latin-1 would give three wrong
  // characters.
  const char* mark_text;
  Font label_font;
  QColor label;
  float disabled_opacity;
};

inline const CheckboxStyle kCheckbox{
    .height = 24,
    .gap = 6,
    .padding_left = 4,
    .padding_right = 6,
    .radius = 8,
    .border = 1,
    .border_color = palette::kTransparent,
    .hover_fill = palette::kHoverFaint,
    .focus_border = palette::kSecondary,
    .box = 14,
    .box_radius = 6,
    .checked_border = palette::kLightFill,
    .checked_fill = palette::kLightFill,
    .unchecked_border = palette::kHoverStrong,
    .unchecked_fill = palette::kFieldFill,
    .mark_font = sans(10),
    .mark = palette::kSurface,
    .mark_text = "\u2713",
    .label_font = sans(12),
    .label = palette::kLabel,
    .disabled_opacity = 0.4f,
};

}  // namespace kit::style

/*
 * Sets the look of a modal dialog: the dimmed backdrop, the panel with its border and shadows, a
 * header with title and close button, and the body. kModal is the constant instance, with its
 * colours taken from the palette.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct ModalStyle {
  QColor backdrop;
  // A fraction, not pixels: 0.9 of an 800 px backdrop lets the panel grow to 720 px.
  float max_height;  // of the backdrop
  float radius;
  float border;
  QColor border_color;
  QColor background;
  Shadow shadows[2];
  float header_padding_x;
  float header_padding_top;
  float header_padding_bottom;
  Font title_font;
  QColor title;
  float close_padding_x;
  float close_radius;
  QColor close_hover;
  Font close_font;
  QColor close_text;
  QColor close_focus;
  const char* close_glyph;
  float body_gap;
  // Equal to header_padding_x, so the title and the body start at the same left edge; change the
  // two together.
  float body_padding_x;
  float body_padding_top;
  float body_padding_bottom;
};

inline const ModalStyle kModal{
    .backdrop = palette::kBackdrop,
    .max_height = 0.9f,
    .radius = 10,
    .border = 1,
    .border_color = palette::kHoverStrong,
    .background = palette::kSurface,
    .shadows = {{palette::kShadow, 0, 10, 15, -3}, {palette::kShadow, 0, 4, 6, -4}},
    .header_padding_x = 16,
    .header_padding_top = 12,
    .header_padding_bottom = 6,
    .title_font = sans(13, QFont::DemiBold),
    .title = palette::kText,
    .close_padding_x = 6,
    .close_radius = 6,
    .close_hover = palette::kHoverStrong,
    .close_font = sans(12.5f),
    .close_text = palette::kSecondary,
    .close_focus = palette::kSecondary,
    .close_glyph = "\u2715",
    .body_gap = 8,
    .body_padding_x = 16,
    .body_padding_top = 4,
    .body_padding_bottom = 16,
};

}  // namespace kit::style

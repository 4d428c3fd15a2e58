#pragma once

#include <QColor>
#include <QFont>

#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

struct ModalStyle {
  QColor backdrop;
  float max_height = 0.9f;  // of the backdrop
  float radius = 10;
  float border = 1;
  QColor border_color;
  QColor background;
  Shadow shadows[2];
  float header_padding_x = 16;
  float header_padding_top = 12;
  float header_padding_bottom = 6;
  float title_size = 13;
  int title_weight = QFont::DemiBold;
  QColor title;
  float close_padding_x = 6;
  float close_radius = 6;
  QColor close_hover;
  float close_size = 12.5f;
  QColor close_text;
  QColor close_focus;
  const char* close_glyph = "\u2715";
  float body_gap = 8;
  float body_padding_x = 16;
  float body_padding_top = 4;
  float body_padding_bottom = 16;
};

inline const ModalStyle kModal{
    .backdrop = palette::kBackdrop,
    .border_color = palette::kHoverStrong,
    .background = palette::kSurface,
    .shadows = {{palette::kShadow, 0, 10, 15, -3}, {palette::kShadow, 0, 4, 6, -4}},
    .title = palette::kText,
    .close_hover = palette::kHoverStrong,
    .close_text = palette::kSecondary,
    .close_focus = palette::kSecondary,
};

}  // namespace kit::style

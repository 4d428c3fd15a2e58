#pragma once

#include <QColor>
#include <QFont>

#include "kit/style/palette.h"

namespace kit::style {

// One size of the empty state (full or compact).
struct EmptySize {
  float button_height;
  float icon;
  float padding_x;
  float padding_y;
  float title_size;
  QColor title;
  float text_margin;
  float text_size;
  float extra_margin;
  float actions_margin;
  float footnote_margin;
};

struct EmptyStateStyle {
  EmptySize full;
  EmptySize compact;
  // Inline blocks take the compact padding.
  float inline_padding_x = 12;
  float inline_padding_y = 6;
  float column_max = 420;
  float badge = 44;
  float badge_radius = 10;
  float badge_border = 1;
  QColor badge_border_color;
  QColor badge_fill;
  QColor badge_error_fill;
  float badge_margin = 12;
  float heading_gap = 6;
  float image_extra = 8;  // an image icon may be this much larger than an SVG one
  int title_weight = QFont::DemiBold;
  QColor icon;
  QColor icon_error;
  QColor text;
  float footnote_size = 11;
  QColor footnote;
  float actions_gap = 6;
};

inline const EmptyStateStyle kEmptyState{
    .full = {26, 24, 16, 16, 14, palette::kText, 4, 12.5f, 12, 12, 8},
    .compact = {22, 16, 12, 6, 12.5f, palette::kLabel, 2, 12, 8, 8, 6},
    .badge_border_color = palette::kHairline,
    .badge_fill = palette::kFieldFill,
    .badge_error_fill = palette::kErrorTint,
    .icon = palette::kSecondary,
    .icon_error = palette::kError,
    .text = palette::kSecondary,
    .footnote = palette::kPlaceholder,
};

}  // namespace kit::style

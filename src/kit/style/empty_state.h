/*
 * Describes the look of an empty-state block: an icon in a badge, a title, text, actions and a
 * footnote. EmptySize carries what differs between the full and compact sizes; EmptyStateStyle
 * holds one of each and adds the values they share.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// One size of the empty state (full or compact).
struct EmptySize {
  // kEmptyState fills this struct by position, so swapping two float fields still compiles but
  // swaps their values. For full, 26 lands here and 24 in icon.
  float button_height;
  float icon;
  float padding_x;
  float padding_y;
  Font title_font;
  QColor title;
  float text_margin;
  Font text_font;
  float extra_margin;
  float actions_margin;
  float footnote_margin;
};

struct EmptyStateStyle {
  EmptySize full;
  EmptySize compact;
  // Inline blocks take the compact padding.
  float inline_padding_x;
  // Both inline paddings repeat compact's 12 and 6 as separate numbers, so a change there must be
  // made here too.
  float inline_padding_y;
  float column_max;
  float badge;
  float badge_radius;
  float badge_border;
  QColor badge_border_color;
  QColor badge_fill;
  QColor badge_error_fill;
  float badge_margin;
  float heading_gap;
  // With 8, an image may take 32 px in full (24 + 8) and 24 px in compact (16 + 8).
  float image_extra;  // an image icon may be this much larger than an SVG one
  QColor icon;
  QColor icon_error;
  QColor text;
  Font footnote_font;
  QColor footnote;
  float actions_gap;
};

inline const EmptyStateStyle kEmptyState{
    .full = {26, 24, 16, 16, sans(14, QFont::DemiBold), palette::kText, 4, sans(12.5f), 12, 12, 8},
    .compact = {22, 16, 12, 6, sans(12.5f, QFont::DemiBold), palette::kLabel, 2, sans(12), 8, 8, 6},
    .inline_padding_x = 12,
    .inline_padding_y = 6,
    .column_max = 420,
    .badge = 44,
    .badge_radius = 10,
    .badge_border = 1,
    .badge_border_color = palette::kHairline,
    .badge_fill = palette::kFieldFill,
    .badge_error_fill = palette::kErrorTint,
    .badge_margin = 12,
    .heading_gap = 6,
    .image_extra = 8,
    .icon = palette::kSecondary,
    .icon_error = palette::kError,
    .text = palette::kSecondary,
    .footnote_font = sans(11),
    .footnote = palette::kPlaceholder,
    .actions_gap = 6,
};

}  // namespace kit::style

/*
 * Describes two looks of a tab strip in one struct: segmented, with a filled frame around the
 * tabs, and underlined, with a line marking the selected tab. Label and badge settings are common
 * to both.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

struct TabsStyle {
  float tab_padding;
  float strip_padding;  // underlined strip without a tab padding of its own
  // Segmented look.
  float segmented_height;
  float segmented_padding;
  float segmented_gap;
  float segmented_radius;
  QColor segmented_fill;
  QColor segmented_border;
  float border;
  // The segmented frame's radius 8 less its padding 2, so a tab's corners follow the frame's.
  float tab_radius;
  QColor selected_fill;
  QColor hover_fill;
  QColor focus_border;
  // Underlined look.
  float underline;
  QColor underline_color;
  // The underlined look marks keyboard focus with this fill, the segmented look with focus_border.
  QColor focus_fill;
  // Texts.
  Font label_font;
  // Selection changes the colour but not label_font, so a tab's text keeps its width when
  // selected.
  QColor label_selected;
  QColor label;
  float badge_gap;
  Font badge_font;
  QColor badge;
};

inline const TabsStyle kTabs{
    .tab_padding = 10,
    .strip_padding = 4,
    .segmented_height = 26,
    .segmented_padding = 2,
    .segmented_gap = 2,
    .segmented_radius = 8,
    .segmented_fill = palette::kFieldFill,
    .segmented_border = palette::kHairline,
    .border = 1,
    .tab_radius = 6,
    .selected_fill = palette::kHoverStrong,
    .hover_fill = palette::kHoverFaint,
    .focus_border = palette::kSecondary,
    .underline = 2,
    .underline_color = palette::kText,
    .focus_fill = palette::kFocusFill,
    .label_font = sans(12, QFont::Medium),
    .label_selected = palette::kText,
    .label = palette::kLabel,
    .badge_gap = 6,
    .badge_font = sans(11),
    .badge = palette::kPlaceholder,
};

}  // namespace kit::style

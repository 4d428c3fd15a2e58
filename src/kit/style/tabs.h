#pragma once

#include <QColor>
#include <QFont>

#include "kit/style/palette.h"

namespace kit::style {

struct TabsStyle {
  float tab_padding = 10;
  float strip_padding = 4;  // underlined strip without a tab padding of its own
  // Segmented look.
  float segmented_height = 26;
  float segmented_padding = 2;
  float segmented_gap = 2;
  float segmented_radius = 8;
  QColor segmented_fill;
  QColor segmented_border;
  float border = 1;
  float tab_radius = 6;
  QColor selected_fill;
  QColor hover_fill;
  QColor focus_border;
  // Underlined look.
  float underline = 2;
  QColor underline_color;
  QColor focus_fill;
  // Texts.
  float label_size = 12;
  int label_weight = QFont::Medium;
  QColor label_selected;
  QColor label;
  float badge_gap = 6;
  float badge_size = 11;
  QColor badge;
};

inline const TabsStyle kTabs{
    .segmented_fill = palette::kFieldFill,
    .segmented_border = palette::kHairline,
    .selected_fill = palette::kHoverStrong,
    .hover_fill = palette::kHoverFaint,
    .focus_border = palette::kSecondary,
    .underline_color = palette::kText,
    .focus_fill = palette::kFocusFill,
    .label_selected = palette::kText,
    .label = palette::kLabel,
    .badge = palette::kPlaceholder,
};

}  // namespace kit::style

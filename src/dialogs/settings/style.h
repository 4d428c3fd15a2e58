#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace dialogs::settings {

namespace palette = kit::style::palette;

// Sizes and colours of the settings dialog's own parts; the controls keep their kit styles.
struct SettingsStyle {
  float width = 660;
  float strip_height = 28;
  float strip_border = 1;
  QColor strip_border_color;
  float tab_padding = 10;
  float body_height = 316;
  float rows_gap = 2;
  float row_gap = 8;
  float row_min_height = 28;
  float label_width = 250;
  float label_size = 12;
  QColor label;
  QColor label_focused;
  float controls_gap = 6;
  float select_width = 100;
  float field_width_beside_select = 64;
  float field_width = 84;
  float default_width = 130;
  float default_size = 11;
  QColor default_text;
  float error_indent = 258;  // the label's width and the gap: under the controls
  float error_bottom = 4;
  float error_size = 11;
  QColor error;
  float help_height = 36;
  float help_size = 12;
  QColor help;
  float buttons_gap = 8;
  float footer_size = 11;
  QColor footer;
  float note_top = 6;
  float note_size = 11;
  QColor note;
  float appearance_gap = 8;
  float appearance_size = 12;
  QColor appearance;
  QColor appearance_dim;
};

inline const SettingsStyle kSettings{
    .strip_border_color = palette::kHairline,
    .label = palette::kLabel,
    .label_focused = palette::kText,
    .default_text = palette::kPlaceholder,
    .error = palette::kError,
    .help = palette::kSecondary,
    .footer = palette::kPlaceholder,
    .note = palette::kSecondary,
    .appearance = palette::kLabel,
    .appearance_dim = palette::kSecondary,
};

}  // namespace dialogs::settings

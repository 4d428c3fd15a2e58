/*
 * Collects the settings dialog's measurements, fonts and colours in a single constant, so that a
 * change of layout is made here and not in the widgets. The struct has no defaults and no logic:
 * kSettings gives each member its value, and the colours come from the shared palette. Some
 * numbers depend on others without being computed from them, so they have to be changed together.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace dialogs::settings {

namespace palette = kit::style::palette;

// Sizes and colours of the settings dialog's own parts; the controls keep their kit styles.
struct SettingsStyle {
  float width;
  float strip_height;
  float strip_border;
  QColor strip_border_color;
  float tab_padding;
  float body_height;
  float rows_gap;
  float row_gap;
  float row_min_height;
  float label_width;
  kit::style::Font label_font;
  QColor label;
  QColor label_focused;
  float controls_gap;
  float select_width;
  // With a select in the row, the two controls take 100 + 6 + 64 = 170: select_width, controls_gap
  // and this width. A field that stands alone uses field_width, 84.
  float field_width_beside_select;
  float field_width;
  float default_width;
  kit::style::Font default_font;
  QColor default_text;
  // 258 is label_width 250 plus row_gap 8, entered as a plain number: when either changes, this
  // has to follow or the error text no longer lines up.
  float error_indent;  // the label's width and the gap: under the controls
  float error_bottom;
  kit::style::Font error_font;
  QColor error;
  float help_height;
  kit::style::Font help_font;
  QColor help;
  float buttons_gap;
  kit::style::Font footer_font;
  QColor footer;
  float note_top;
  kit::style::Font note_font;
  QColor note;
  float appearance_gap;
  kit::style::Font appearance_font;
  QColor appearance;
  QColor appearance_dim;
};

// Designated initializers have to keep the order of the declarations, so a new member goes to the
// same place in both lists.
inline const SettingsStyle kSettings{
    .width = 660,
    .strip_height = 28,
    .strip_border = 1,
    .strip_border_color = palette::kHairline,
    .tab_padding = 10,
    .body_height = 316,
    .rows_gap = 2,
    .row_gap = 8,
    .row_min_height = 28,
    .label_width = 250,
    .label_font = kit::style::sans(12),
    .label = palette::kLabel,
    .label_focused = palette::kText,
    .controls_gap = 6,
    .select_width = 100,
    .field_width_beside_select = 64,
    .field_width = 84,
    .default_width = 130,
    .default_font = kit::style::sans(11),
    .default_text = palette::kPlaceholder,
    .error_indent = 258,
    .error_bottom = 4,
    .error_font = kit::style::sans(11),
    .error = palette::kError,
    .help_height = 36,
    .help_font = kit::style::sans(12),
    .help = palette::kSecondary,
    .buttons_gap = 8,
    .footer_font = kit::style::sans(11),
    .footer = palette::kPlaceholder,
    .note_top = 6,
    .note_font = kit::style::sans(11),
    .note = palette::kSecondary,
    .appearance_gap = 8,
    .appearance_font = kit::style::sans(12),
    .appearance = palette::kLabel,
    .appearance_dim = palette::kSecondary,
};

}  // namespace dialogs::settings

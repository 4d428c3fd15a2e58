/*
 * Gathers the sizes, colours and fonts of the info panel's widgets in one struct and gives its
 * standard values in kInfo, their default style. The widgets keep a reference to the style they
 * are given, so one passed in place of kInfo has to outlive them. Sizes are floats; the widgets
 * round them where Qt wants whole pixels.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::info {

struct InfoStyle {
  QColor background;
  QColor row_rule;
  QColor label;
  kit::style::StateColors link;
  QColor focus_ring;  // the keyboard's focus mark on links and the scrolled pane
  QColor hint;
  float top_space;
  float label_width;
  float row_padding;
  float label_gap;
  float value_gap;
  float row_min_height;
  kit::style::Font text;
  kit::style::Font hint_font;
  float link_padding;
  float link_radius;
  float focus_ring_width;
  float flag_width;
  float flag_height;
  float game_icon;
  float strip_height;
  float strip_margin;
  float bar_width;
  float bar_gap;
  float button_height;
  float button_gap;
  float button_margin;
  float notes_gap;
  float notes_padding;  // above and below a row's column of notes
};

// Designated initializers have to follow the order in which InfoStyle declares its fields, so a
// new field goes in at the same place in both.
inline const InfoStyle kInfo{
    .background = kit::style::palette::kSurface,
    .row_rule = kit::style::palette::kHoverFaint,
    .label = kit::style::palette::kSecondary,
    .link = {.normal = kit::style::palette::kLink, .hover = kit::style::palette::kText},
    .focus_ring = kit::style::palette::kSecondary,
    .hint = kit::style::palette::kPlaceholder,
    .top_space = 4,
    .label_width = 96,
    .row_padding = 12,
    .label_gap = 10,
    .value_gap = 6,
    .row_min_height = 24,
    .text = kit::style::sans(12),
    .hint_font = kit::style::sans(11),
    .link_padding = 2,
    .link_radius = 4,
    .focus_ring_width = 1,
    .flag_width = 16,
    .flag_height = 11,
    .game_icon = 16,
    .strip_height = 22,
    .strip_margin = 6,
    .bar_width = 4,
    .bar_gap = 2,
    .button_height = 22,
    .button_gap = 6,
    .button_margin = 10,
    .notes_gap = 2,
    .notes_padding = 4,
};

}  // namespace panels::info

#pragma once

#include <QColor>

#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

// The time chart: a fixed 724 x 220 element, the plot at (44, 0) of 620 x 200.
struct ChartStyle {
  float width = 724;
  float height = 220;
  float overhang = 7;  // the top value label sticks out above the plot by half its height
  float plot_left = 44;
  float value_label_width = 38;
  float guide_label_left = 670;
  float guide_label_width = 54;
  float time_label_width = 64;
  float time_label_y = 211;
  float label_height = 14;
  float label_size = 11;
  float plot_radius = 2;
  float busy_opacity = 0.55f;
  QColor axis_text;   // value and time labels, readout title, empty text, focused border
  QColor guide_text;  // guide labels, readout labels, legend texts
  QColor value_text;  // readout values
  QColor grid;
  QColor hover_line;
  QColor dot_ring;
  QColor readout_fill;
  QColor readout_border;
  float dot_size = 12;
  float dot_inner = 8;
  float readout_width = 200;
  float readout_offset = 12;
  float readout_top = 8;
  float readout_radius = 8;
  float readout_pad_x = 8;
  float readout_pad_y = 6;
  float readout_gap = 4;
  float readout_key_gap = 6;
  float readout_value_size = 12;
  float readout_title_size = 11;
  float empty_size = 12;
  Shadow readout_shadows[2];
  float key_width = 12;
  float line_key_height = 2;
  float line_key_radius = 1;
  float area_key_height = 8;
  float area_key_radius = 2;
  float legend_gap = 6;
};

inline const ChartStyle kChart{
    .axis_text = palette::kSecondary,
    .guide_text = palette::kLabel,
    .value_text = palette::kText,
    .grid = palette::rgba(0xFFFFFF14),
    .hover_line = QColor::fromHslF(0, 0, 0.349),
    .dot_ring = palette::kRaised,
    .readout_fill = palette::kSurface,
    .readout_border = palette::kHoverStrong,
    .readout_shadows = {{palette::kShadow, 0, 4, 6, -1}, {palette::kShadow, 0, 2, 4, -2}},
};

}  // namespace kit::style

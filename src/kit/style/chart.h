#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "kit/style/text.h"

namespace kit::style {

// The time chart: a fixed 724 x 220 element, the plot at (44, 0) of 620 x 200.
struct ChartStyle {
  float width;
  float height;
  float overhang;  // the top value label sticks out above the plot by half its height
  float plot_left;
  float value_label_width;
  float guide_label_left;
  float guide_label_width;
  float time_label_width;
  float time_label_y;
  float label_height;
  Font label_font;
  float plot_radius;
  float busy_opacity;
  QColor axis_text;   // value and time labels, readout title, empty text, focused border
  QColor guide_text;  // guide labels, readout labels, legend texts
  QColor value_text;  // readout values
  QColor grid;
  QColor hover_line;
  QColor dot_ring;
  QColor readout_fill;
  QColor readout_border;
  float dot_size;
  float dot_inner;
  float readout_width;
  float readout_offset;
  float readout_top;
  float readout_radius;
  float readout_pad_x;
  float readout_pad_y;
  float readout_gap;
  float readout_key_gap;
  Font readout_value_font;
  Font readout_title_font;
  Font empty_font;
  Shadow readout_shadows[2];
  float key_width;
  float line_key_height;
  float line_key_radius;
  float area_key_height;
  float area_key_radius;
  float legend_gap;
  // A point above the value axis is drawn on the plot's top edge under a small upward
  // triangle, so a cut value never passes for one at the top.
  QColor cut_mark;
  float cut_mark_width;
  float cut_mark_height;
};

inline const ChartStyle kChart{
    .width = 724,
    .height = 220,
    .overhang = 7,
    .plot_left = 44,
    .value_label_width = 38,
    .guide_label_left = 670,
    .guide_label_width = 54,
    .time_label_width = 64,
    .time_label_y = 211,
    .label_height = 14,
    .label_font = sans(11),
    .plot_radius = 2,
    .busy_opacity = 0.55f,
    .axis_text = palette::kSecondary,
    .guide_text = palette::kLabel,
    .value_text = palette::kText,
    .grid = palette::kFocusFill,
    .hover_line = palette::kHoverLine,
    .dot_ring = palette::kRaised,
    .readout_fill = palette::kSurface,
    .readout_border = palette::kHoverStrong,
    .dot_size = 12,
    .dot_inner = 8,
    .readout_width = 200,
    .readout_offset = 12,
    .readout_top = 8,
    .readout_radius = 8,
    .readout_pad_x = 8,
    .readout_pad_y = 6,
    .readout_gap = 4,
    .readout_key_gap = 6,
    .readout_value_font = sans(12, QFont::DemiBold),
    .readout_title_font = sans(11),
    .empty_font = sans(12),
    .readout_shadows = {{palette::kShadow, 0, 4, 6, -1}, {palette::kShadow, 0, 2, 4, -2}},
    .key_width = 12,
    .line_key_height = 2,
    .line_key_radius = 1,
    .area_key_height = 8,
    .area_key_radius = 2,
    .legend_gap = 6,
    .cut_mark = palette::kLabel,
    .cut_mark_width = 7,
    .cut_mark_height = 4,
};

}  // namespace kit::style

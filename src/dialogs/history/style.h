/*
 * Gives the history tables their measures, fonts and colours through one constant, kHistory, that
 * the row and header code reads. Fixed cell widths live here beside the table sizes they must fit
 * into; the widths of the figure columns are set with the columns themselves.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

// Colours and sizes of the history dialog and its tables. The chart's own colours are in
// colours.h, which the Qt-free model code reads too.
namespace dialogs::history::style {

struct HistoryStyle {
  float width;
  float maps_width;
  float table_width;
  float table_height;
  float maps_height;
  float row_height;
  float header_height;
  // Leads each bucket row. With the latency columns' 90 + 60 + 70 + 70 + 80 = 370 it takes 560
  // before padding and gaps, so widening it must still leave room.
  float time_width;
  float started_width;
  float ran_for_width;
  float cell_padding;
  float cell_gap;
  float frame_radius;
  float option_height;
  kit::style::Font header_font;
  kit::style::Font cell_font;
  kit::style::Font mono_cell_font;
  kit::style::Font empty_font;
  QColor muted;
  QColor figure;
  QColor caption;
  QColor header_fill;
  QColor frame;
  QColor row_line;
  QColor picker_fill;
  QColor error_text;
  QColor map_name;
};

// Designated initialisers must keep the order of the fields above, and a float left out would
// silently become 0.
inline const HistoryStyle kHistory{
    .width = 752,
    .maps_width = 600,
    .table_width = 724,
    .table_height = 220,
    .maps_height = 340,
    .row_height = 22,
    .header_height = 24,
    .time_width = 190,
    .started_width = 200,
    .ran_for_width = 150,
    .cell_padding = 8,
    .cell_gap = 8,
    .frame_radius = 8,
    .option_height = 20,
    .header_font = kit::style::sans(11, QFont::DemiBold),
    .cell_font = kit::style::sans(12),
    .mono_cell_font = kit::style::mono(12),
    .empty_font = kit::style::sans(12),
    .muted = kit::style::palette::kSecondary,
    .figure = kit::style::palette::kText,
    .caption = kit::style::palette::kLabel,
    .header_fill = kit::style::palette::kStatusBar,
    .frame = kit::style::palette::kHairline,
    .row_line = kit::style::palette::kHoverFaint,
    .picker_fill = kit::style::palette::kFieldFill,
    .error_text = kit::style::palette::kError,
    .map_name = kit::style::palette::kLink,
};

}  // namespace dialogs::history::style

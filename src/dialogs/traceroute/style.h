#pragma once

#include <QColor>

#include "dialogs/traceroute/colours.h"
#include "kit/style/font.h"
#include "kit/style/palette.h"

// Sizes and colours of the traceroute dialog and its hop table.
namespace dialogs::traceroute::style {

namespace palette = kit::style::palette;

struct TracerouteStyle {
  float width;
  kit::style::Font text_font;
  kit::style::Font small_font;
  kit::style::Font small_mono;  // addresses on a hop's second line
  QColor name;
  QColor subtitle;
  QColor header_text;
  QColor table_fill;
  QColor table_border;
  QColor hop_number;
  QColor second_line;
  QColor link;
  float table_radius;
  float header_height;
  float row_height;
  float side_padding;
  float gap;
  float hop_width;
  float stat_width;
  float host_padding;
  float header_host_padding;
  float flag;
  float flag_gap;
  float second_indent;
  float line_gap;
  float second_item_gap;
  float list_min;
  float list_max;
  float button_gap;
  float button_top;
  float button_height;
};

inline const TracerouteStyle kTraceroute{
    .width = 880,
    .text_font = kit::style::sans(12),
    .small_font = kit::style::sans(11),
    .small_mono = kit::style::mono(11),
    .name = palette::kText,
    .subtitle = palette::kSecondary,
    .header_text = palette::kPlaceholder,
    .table_fill = palette::kFieldFill,
    .table_border = palette::kHairline,
    .hop_number = palette::kPlaceholder,
    .second_line = palette::kSecondary,
    .link = palette::kLink,
    .table_radius = 4,
    .header_height = 28,
    .row_height = 44,
    .side_padding = 10,
    .gap = 8,
    .hop_width = 24,
    .stat_width = 50,
    .host_padding = 6,
    .header_host_padding = 28,
    .flag = 16,
    .flag_gap = 6,
    .second_indent = 22,
    .line_gap = 2,
    .second_item_gap = 4,
    .list_min = 88,
    .list_max = 528,
    .button_gap = 8,
    .button_top = 4,
    .button_height = 24,
};

// A report colour (0xRRGGBBAA) as the dialog paints it.
inline QColor colour(colours::Colour rgba) {
  return palette::rgba(rgba);
}

// The table's fill over the dialog's surface, as one opaque colour: rows paint it themselves
// so that redrawing a row does not redraw the dialog beneath it.
inline QColor row_fill() {
  const QColor under = palette::kSurface;
  const QColor& fill = kTraceroute.table_fill;
  const double a = fill.alphaF();
  auto mix = [a](int below, int above) {
    return static_cast<int>(below + (above - below) * a + 0.5);
  };
  return QColor(mix(under.red(), fill.red()), mix(under.green(), fill.green()),
                mix(under.blue(), fill.blue()));
}

}  // namespace dialogs::traceroute::style

#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "kit/style/select.h"

namespace panels::source_strip {

// The strip's sizes and colours.
struct StripStyle {
  float height;
  float padding_x;
  float gap;      // between the three parts of the strip
  float row_gap;  // between the elements of the filter row
  float control_height;
  kit::style::Font status_font;
  QColor status;
  QColor status_error;
  QColor question;
  QColor fill;
  QColor border;
  float map_width;
  float key_width;
  float menu_offset;  // a menu opens this far below the top of its button
  float menu_width;
  float game_width;
  float country_width;
  float region_width;
  // Narrow strips: the widths the selects and fields give way to before going down to their
  // floor, and the room the status keeps while the filter row can still give way.
  float select_min_width;
  float field_min_width;
  float key_min_width;
  float control_floor_width;
  float status_min_width;
};

inline const StripStyle kStrip{
    .height = 28,
    .padding_x = 6,
    .gap = 6,
    .row_gap = 4,
    .control_height = 22,
    .status_font = kit::style::sans(11),
    .status = kit::style::palette::kPlaceholder,
    .status_error = kit::style::palette::kError,
    .question = kit::style::palette::kLabel,
    .fill = kit::style::palette::kWindow,
    .border = kit::style::palette::kStatusBorder,
    .map_width = 112,
    .key_width = 250,
    .menu_offset = 26,
    .menu_width = 210,
    .game_width = 168,
    .country_width = 112,
    .region_width = 150,
    .select_min_width = 84,
    .field_min_width = 64,
    .key_min_width = 140,
    .control_floor_width = 40,
    .status_min_width = 120,
};

// The kit's select at the strip's control height.
inline const kit::style::SelectStyle kStripSelect = [] {
  kit::style::SelectStyle s = kit::style::kSelect;
  s.height = kStrip.control_height;
  return s;
}();

}  // namespace panels::source_strip

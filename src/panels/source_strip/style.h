#pragma once

#include <QColor>

#include "kit/style/palette.h"
#include "kit/style/select.h"

namespace panels::source_strip {

// The strip's sizes and colours.
struct StripStyle {
  int height = 28;
  int padding_x = 6;
  int gap = 6;      // between the three parts of the strip
  int row_gap = 4;  // between the elements of the filter row
  float control_height = 22;
  float status_size = 11;
  QColor status = kit::style::palette::kPlaceholder;
  QColor status_error = kit::style::palette::kError;
  QColor question = kit::style::palette::kLabel;
  QColor fill = kit::style::palette::kWindow;
  QColor border = kit::style::palette::kStatusBorder;
  int map_width = 112;
  int key_width = 250;
  int menu_offset = 26;  // a menu opens this far below the top of its button
  float menu_width = 210;
  float game_width = 168;
  float country_width = 112;
  float region_width = 150;
};

inline const StripStyle kStrip{};

// The kit's select at the strip's control height.
inline const kit::style::SelectStyle kStripSelect = [] {
  kit::style::SelectStyle s = kit::style::kSelect;
  s.height = 22;
  return s;
}();

}  // namespace panels::source_strip

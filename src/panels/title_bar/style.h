#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::title_bar {

// Sizes and colours of the title row. The fixed measures are the ones the bar is laid out
// by; the colours of the row, its separator and its texts are this view's own choice.
struct TitleBarStyle {
  int row_height = 44;
  int row_gap = 8;
  int row_padding = 8;     // each side, default mode only
  int left_gap = 6;        // between the drag area's children
  int inset_default = 84;  // room of the system window buttons
  int inset_bare = 8;      // full screen or own buttons
  int own_inset_extra = 8;
  int icon = 16;
  float name_size = 13;
  float group_text_size = 12;
  int filter_width = 340;
  int filter_min_width = 160;
  int compact_threshold = 1200;
  int compact_threshold_own = 1492;
  int cluster_gap = 8;
  int group_gap = 6;
  int button_gap = 2;
  float control_height = 22;
  float group_select_width = 130;
  float refresh_width = 104;
  float square = 22;
  float menu_width = 300;
  int menu_dx = -278;  // a 300 px menu ends at the right edge of the 22 px button
  int menu_dy = 26;
  int caption_spacer = 8;
  int caption_width = 46;
  float caption_glyph_size = 12;
  QColor background = kit::style::palette::kWindow;
  QColor separator = kit::style::palette::kStatusBorder;
  QColor name = kit::style::palette::kText;
  QColor group_text = kit::style::palette::kSecondary;
  QColor caption_text = kit::style::palette::kLabel;
  QColor caption_hover{255, 255, 255, 20};
  QColor caption_pressed{255, 255, 255, 38};
  QColor close_hover{0xE8, 0x11, 0x23, 255};
  QColor close_pressed{0xE8, 0x11, 0x23, 204};
  QColor close_text = kit::style::palette::kWhite;
};

inline const TitleBarStyle kTitleBar{};

}  // namespace panels::title_bar

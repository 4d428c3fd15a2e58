#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// The virtual table: frame, header, rows, resize handles.
struct TableStyle {
  float row_height;
  float header_height;
  float padding_left;
  float padding_right;
  float gap;           // between cells
  float cell_gap;      // between the children of one cell
  float handle_width;  // column resize handle
  float divider_height;
  float focus_bar_width;
  float focus_ring_width;  // the kit's focus ring around the table, from the keyboard only
  Font header_font;
  Font cell_font;  // cell texts without a size of their own
  float menu_x;    // a keyboard-opened row menu opens this far right of the list's left edge
  float autosize_padding;
  QColor background;
  QColor header_background;
  QColor header_border;
  QColor header_text;
  QColor header_sorted_text;
  QColor header_hover;
  QColor handle_hover;
  QColor divider;
  QColor text;
  QColor selected;
  QColor selected_hover;
  QColor hover;
  QColor focus_bar;
  QColor focus_ring;
};

inline const TableStyle kTable{
    .row_height = 22,
    .header_height = 24,
    .padding_left = 10,
    .padding_right = 12,
    .gap = 8,
    .cell_gap = 6,
    .handle_width = 7,
    .divider_height = 12,
    .focus_bar_width = 2,
    .focus_ring_width = 1,
    .header_font = sans(11, QFont::DemiBold),
    .cell_font = sans(12),
    .menu_x = 64,
    .autosize_padding = 6,
    .background = palette::kWindow,
    .header_background = palette::kStatusBar,
    .header_border = palette::kHairline,
    .header_text = palette::kSecondary,
    .header_sorted_text = palette::kText,
    .header_hover = palette::kHoverFaint,
    .handle_hover = palette::kHoverFaint,
    .divider = palette::kHairline,
    .text = palette::kText,
    .selected = palette::kRaised,
    .selected_hover = palette::kRaisedHover,
    .hover = palette::kHoverFaint,
    .focus_bar = palette::kLightFill,
    .focus_ring = palette::kSecondary,
};

}  // namespace kit::style

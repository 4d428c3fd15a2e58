#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// The multi-line text field: rows of 18 px inside a rounded box.
struct TextAreaStyle {
  float padding_x;
  float padding_y;
  float border;
  float corner_radius;
  QColor background;
  QColor border_invalid;
  QColor border_focused;
  QColor border_quiet;
  Font text_font;  // the size is set in points for the area's screen
  Font mono_font;  // an area set to monospace
  float row_height;
  QColor text_color;
  QColor placeholder_color;
  float caret_width;
  float caret_height;
  float caret_top;  // below the row's top
  QColor caret_color;
  QColor selection;
  float line_end_mark;  // extra width of a selection that runs past a line's end
  float composition_underline;
};

inline const TextAreaStyle kTextArea{
    .padding_x = 8,
    .padding_y = 6,
    .border = 1,
    .corner_radius = 8,
    .background = palette::kFieldFill,
    .border_invalid = palette::kError,
    .border_focused = palette::kSecondary,
    .border_quiet = palette::kHairline,
    .text_font = sans(12.5f),
    .mono_font = mono(12.5f),
    .row_height = 18,
    .text_color = palette::kText,
    .placeholder_color = palette::kPlaceholder,
    .caret_width = 1.5f,
    .caret_height = 16,
    .caret_top = 1,
    .caret_color = palette::kText,
    .selection = palette::kTextSelection,
    .line_end_mark = 4,
    .composition_underline = 1,
};

}  // namespace kit::style

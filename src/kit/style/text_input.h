#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// The single-line text field: a 24 px rounded box with one line of text.
struct TextInputStyle {
  float container_height;
  float padding_x;
  float border;
  float corner_radius;
  QColor container_fill;
  QColor border_invalid;
  QColor border_focused;
  QColor border_quiet;
  Font text_font;  // the family is the field's own; the size is set in points for its screen
  Font mono_font;  // a field set to monospace
  float line_height;
  QColor text_color;
  QColor placeholder_color;
  float caret_width;
  float caret_inset;  // from the line's top and bottom
  QColor caret_color;
  QColor selection;
  float composition_underline;
};

inline const TextInputStyle kTextInput{
    .container_height = 24,
    .padding_x = 8,
    .border = 1,
    .corner_radius = 8,
    .container_fill = palette::kFieldFill,
    .border_invalid = palette::kError,
    .border_focused = palette::kSecondary,
    .border_quiet = palette::kHairline,
    .text_font = sans(12.5f),
    .mono_font = mono(12.5f),
    .line_height = 16,
    .text_color = palette::kText,
    .placeholder_color = palette::kPlaceholder,
    .caret_width = 1.5f,
    .caret_inset = 1,
    .caret_color = palette::kText,
    .selection = palette::kTextSelection,
    .composition_underline = 1,
};

}  // namespace kit::style

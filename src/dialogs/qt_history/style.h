#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

// Sizes and colours of the dialog that imports the predecessor's history.
namespace dialogs::qt_history::style {

namespace palette = kit::style::palette;

struct QtHistoryStyle {
  float width;
  float read_gap;      // path field to the Read button
  float progress_gap;  // bar to its text
  float bar_height;
  float bar_radius;
  float bar_border;
  kit::style::Font text_font;
  float button_height;
  QColor bar_border_colour;
  QColor bar_fill;
  QColor bar_done;
  QColor progress_text;
  QColor plain;  // idle, scanned, importing
  QColor reading;
  QColor failed;
  QColor stopped;
  QColor done;
};

inline const QtHistoryStyle kQtHistory{
    .width = 600,
    .read_gap = 6,
    .progress_gap = 6,
    .bar_height = 8,
    .bar_radius = 4,
    .bar_border = 1,
    .text_font = kit::style::sans(12),
    .button_height = 24,
    .bar_border_colour = palette::kHairline,
    .bar_fill = palette::kFieldFill,
    .bar_done = palette::kLightFill,
    .progress_text = palette::kLabel,
    .plain = palette::kText,
    .reading = palette::kSecondary,
    .failed = palette::kError,
    .stopped = palette::kWarning,
    .done = palette::kGood,
};

}  // namespace dialogs::qt_history::style

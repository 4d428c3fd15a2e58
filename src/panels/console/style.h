#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::console {

// The scrolling line list of the RCON, Log and Chat tabs.
struct LineListStyle {
  float row_height;     // also the step that keeps the view steady when lines drop
  float inset;          // content inset from the left and right edges
  float end_tolerance;  // within this of the bottom the list shows its end
  float wheel_step;     // px per wheel notch: three rows
  float jump_right;     // the "{} new ↓" button from the right edge
  float jump_bottom;    // ... and from the bottom edge
  float jump_height;
  float min_rows;          // the list never gets fewer rows of height than this
  float focus_ring_width;  // the kit's focus ring around the list, from the keyboard only
  kit::style::Font font;
  QColor background;
  QColor selected;
  QColor focus_ring;
};
inline const LineListStyle kLineList{
    .row_height = 18,
    .inset = 12,
    .end_tolerance = 2,
    .wheel_step = 54,
    .jump_right = 12,
    .jump_bottom = 6,
    .jump_height = 22,
    .min_rows = 3,
    .focus_ring_width = 1,
    .font = kit::style::mono(12),
    .background = kit::style::palette::kWindow,
    .selected = kit::style::palette::kRaised,
    .focus_ring = kit::style::palette::kSecondary,
};

// The toolbar and input rows of the RCON, Log and Chat tabs.
struct BarStyle {
  float inset_x;
  float inset_y;
  float gap;
  float dot;
  QColor border;
};
inline const BarStyle kBar{
    .inset_x = 12,
    .inset_y = 6,
    .gap = 8,
    .dot = 8,
    .border = kit::style::palette::kHairline,
};

// The RCON tab's own texts and sizes.
struct ConsoleStyle {
  kit::style::Font text;
  QColor label;
  float password_width;
  kit::style::Font prompt;
  QColor prompt_on;
  QColor prompt_off;
  kit::style::Font suggestion_label_font;
  kit::style::Font suggestion_font;
  QColor suggestion_label;
  QColor suggestion;
  float suggestion_top;
  float suggestion_inset;
  float suggestion_gap;
  QColor dot_off;
  QColor dot_connecting;
  QColor dot_on;
};
inline const ConsoleStyle kConsole{
    .text = kit::style::sans(12),
    .label = kit::style::palette::kLabel,
    .password_width = 180,
    .prompt = kit::style::mono(12),
    .prompt_on = kit::style::palette::kLightFill,
    .prompt_off = kit::style::palette::kPlaceholder,
    .suggestion_label_font = kit::style::sans(11),
    .suggestion_font = kit::style::mono(11),
    .suggestion_label = kit::style::palette::kPlaceholder,
    .suggestion = kit::style::palette::kSecondary,
    .suggestion_top = 4,
    .suggestion_inset = 12,
    .suggestion_gap = 8,
    .dot_off = kit::style::palette::kDotOff,
    .dot_connecting = kit::style::palette::kWarning,
    .dot_on = kit::style::palette::kGood,
};

// Line colours of the RCON tab, by kind.
struct ConsoleColors {
  QColor echo;
  QColor output;
  QColor error;
  QColor info;
};
inline const ConsoleColors kConsoleColors{
    .echo = kit::style::palette::kLightFill,
    .output = kit::style::palette::kText,
    .error = kit::style::palette::kError,
    .info = kit::style::palette::kSecondary,
};

}  // namespace panels::console

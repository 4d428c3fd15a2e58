#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::console {

// The scrolling line list of the RCON, Log and Chat tabs.
struct LineListStyle {
  float row_height = 18;    // also the step that keeps the view steady when lines drop
  float inset = 12;         // content inset from the left and right edges
  float end_tolerance = 2;  // within this of the bottom the list shows its end
  float wheel_step = 54;    // px per wheel notch: three rows
  float jump_right = 12;    // the "{} new ↓" button from the right edge
  float jump_bottom = 6;    // ... and from the bottom edge
  float jump_height = 22;
  int font_px = 12;
  QColor background = kit::style::palette::kWindow;
  QColor selected = kit::style::palette::kRaised;
};
inline const LineListStyle kLineList{};

// The toolbar and input rows of the RCON, Log and Chat tabs.
struct BarStyle {
  float inset_x = 12;
  float inset_y = 6;
  float gap = 8;
  float dot = 8;
  QColor border = kit::style::palette::kHairline;  // white at 26/255
};
inline const BarStyle kBar{};

// The RCON tab's own texts and sizes.
struct ConsoleStyle {
  int text_px = 12;
  QColor label = kit::style::palette::kLabel;
  float password_width = 180;
  QColor prompt_on{0xE5, 0xE5, 0xE5};
  QColor prompt_off = kit::style::palette::kPlaceholder;
  int suggestion_px = 11;
  QColor suggestion_label = kit::style::palette::kPlaceholder;
  QColor suggestion = kit::style::palette::kSecondary;
  float suggestion_top = 4;
  QColor dot_off{0x73, 0x73, 0x73};
  QColor dot_connecting = kit::style::palette::kWarning;
  QColor dot_on = kit::style::palette::kGood;
};
inline const ConsoleStyle kConsole{};

// Line colours of the RCON tab, by kind.
struct ConsoleColors {
  QColor echo{0xE5, 0xE5, 0xE5};
  QColor output = kit::style::palette::kText;
  QColor error = kit::style::palette::kError;
  QColor info = kit::style::palette::kSecondary;
};
inline const ConsoleColors kConsoleColors{};

}  // namespace panels::console

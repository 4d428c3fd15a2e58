#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::log {

// The Log tab's texts, widths and colours.
struct LogStyle {
  int text_px = 12;
  int small_px = 11;  // the UPnP note and the footer
  float button_height = 24;
  float port_width = 72;
  float filter_width = 150;
  float target_width = 128;
  float secret_width = 150;
  int footer_inset_y = 4;
  int confirm_gap = 4;
  QColor dot_off{0x73, 0x73, 0x73};
  QColor dot_failed = kit::style::palette::kError;
  QColor dot_busy = kit::style::palette::kWarning;
  QColor dot_on = kit::style::palette::kGood;
  QColor normal = kit::style::palette::kLabel;
  QColor error = kit::style::palette::kError;
  QColor success = kit::style::palette::kGood;
  QColor muted = kit::style::palette::kPlaceholder;
  QColor note = kit::style::palette::kWarning;
  QColor command = kit::style::palette::kLightFill;
};
inline const LogStyle kLog{};

// One log row: the time column, then the text in the colour of its kind.
struct LogRowStyle {
  float time_width = 64;
  float gap = 8;
  QColor time = kit::style::palette::kPlaceholder;
  QColor other = kit::style::palette::kSecondary;
  QColor say = kit::style::palette::kText;
  QColor say_team = kit::style::palette::kLightFill;
  QColor kill = kit::style::palette::kError;
  QColor joined = kit::style::palette::kGood;  // connected and entered
  QColor left = kit::style::palette::kWarning;
  QColor map = kit::style::palette::kLink;
};
inline const LogRowStyle kLogRow{};

}  // namespace panels::log

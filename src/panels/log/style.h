#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::log {

// The Log tab's texts, widths and colours.
struct LogStyle {
  kit::style::Font text;
  kit::style::Font mono;   // port numbers and commands
  kit::style::Font small;  // the UPnP note and the footer
  float button_height;
  float port_width;
  float filter_width;
  float target_width;
  float secret_width;
  float footer_inset_y;
  float confirm_gap;
  QColor dot_off;
  QColor dot_failed;
  QColor dot_busy;
  QColor dot_on;
  QColor normal;
  QColor error;
  QColor success;
  QColor muted;
  QColor note;
  QColor command;
};
inline const LogStyle kLog{
    .text = kit::style::sans(12),
    .mono = kit::style::mono(12),
    .small = kit::style::sans(11),
    .button_height = 24,
    .port_width = 72,
    .filter_width = 150,
    .target_width = 128,  // at least; wider where the face needs it for 255.255.255.255
    .secret_width = 150,  // at least; wider where the face needs it for the placeholder
    .footer_inset_y = 4,
    .confirm_gap = 4,
    .dot_off = kit::style::palette::kDotOff,
    .dot_failed = kit::style::palette::kError,
    .dot_busy = kit::style::palette::kWarning,
    .dot_on = kit::style::palette::kGood,
    .normal = kit::style::palette::kLabel,
    .error = kit::style::palette::kError,
    .success = kit::style::palette::kGood,
    .muted = kit::style::palette::kPlaceholder,
    .note = kit::style::palette::kWarning,
    .command = kit::style::palette::kLightFill,
};

// One log row: the time column, then the text in the colour of its kind.
struct LogRowStyle {
  float time_width;
  float gap;
  QColor time;
  QColor other;
  QColor say;
  QColor say_team;
  QColor kill;
  QColor joined;  // connected and entered
  QColor left;
  QColor map;
};
inline const LogRowStyle kLogRow{
    .time_width = 64,
    .gap = 8,
    .time = kit::style::palette::kPlaceholder,
    .other = kit::style::palette::kSecondary,
    .say = kit::style::palette::kText,
    .say_team = kit::style::palette::kLightFill,
    .kill = kit::style::palette::kError,
    .joined = kit::style::palette::kGood,
    .left = kit::style::palette::kWarning,
    .map = kit::style::palette::kLink,
};

}  // namespace panels::log

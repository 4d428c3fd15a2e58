#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::players {

// The Players and Rules tabs: status line, action message and cell looks.
struct DetailsStyle {
  float status_height;
  float status_padding;
  float status_gap;
  kit::style::Font status_font;
  kit::style::Font message_font;
  float message_padding;
  float filter_padding;
  float filter_gap;
  kit::style::Font counter_font;
  float retry_height;
  // Rows the players and rules tables keep under their header before the bottom panel's
  // body scrolls: with one alone, the scrollbar's least thumb fills its track.
  float table_min_rows;
  float confirm_width;
  float menu_width;
  kit::style::Font confirm_text;
  kit::style::Font confirm_command;
  float command_padding;  // inside the box behind the command
  kit::style::Font name_font;
  kit::style::Font cell_font;
  QColor summary;
  QColor error;
  QColor message_ok;
  QColor message_failed;
  QColor counter;
  QColor rule;
  QColor background;
  QColor bright;
  QColor neutral;
  QColor dim;
  QColor hint;
  QColor command_box;
};

inline const DetailsStyle kDetails{
    .status_height = 22,
    .status_padding = 10,
    .status_gap = 8,
    .status_font = kit::style::sans(11),
    .message_font = kit::style::sans(11),
    .message_padding = 10,
    .filter_padding = 6,
    .filter_gap = 8,
    .counter_font = kit::style::sans(11),
    .retry_height = 24,
    .table_min_rows = 2,
    .confirm_width = 440,
    .menu_width = 320,
    .confirm_text = kit::style::sans(12),
    .confirm_command = kit::style::mono(12),
    .command_padding = 6,
    .name_font = kit::style::sans(12.5f),
    .cell_font = kit::style::sans(12),
    .summary = kit::style::palette::kSecondary,
    .error = kit::style::palette::kError,
    .message_ok = kit::style::palette::kGood,
    .message_failed = kit::style::palette::kError,
    .counter = kit::style::palette::kSecondary,
    .rule = kit::style::palette::kHairline,
    .background = kit::style::palette::kWindow,
    .bright = kit::style::palette::kText,
    .neutral = kit::style::palette::kLabel,
    .dim = kit::style::palette::kSecondary,
    .hint = kit::style::palette::kPlaceholder,
    .command_box = kit::style::palette::kFieldFill,
};

}  // namespace panels::players

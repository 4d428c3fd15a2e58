#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::players {

// The Players and Rules tabs: status line, action message and cell looks.
struct DetailsStyle {
  float status_height = 22;
  float status_padding = 10;
  float status_gap = 8;
  float status_font_px = 11;
  float message_font_px = 11;
  float message_padding = 10;
  float filter_padding = 6;
  float filter_gap = 8;
  float counter_font_px = 11;
  float retry_height = 24;
  float confirm_width = 440;
  float menu_width = 320;
  float confirm_text_px = 12;
  float name_font_px = 12.5f;
  float cell_font_px = 12;
  QColor summary = kit::style::palette::kSecondary;
  QColor error = kit::style::palette::kError;
  QColor message_ok = kit::style::palette::kGood;
  QColor message_failed = kit::style::palette::kError;
  QColor counter = kit::style::palette::kSecondary;
  QColor rule = kit::style::palette::kHairline;
  QColor background = kit::style::palette::kWindow;
  QColor bright = kit::style::palette::kText;
  QColor neutral = kit::style::palette::kLabel;
  QColor dim = kit::style::palette::kSecondary;
  QColor hint = kit::style::palette::kPlaceholder;
  QColor command_box = kit::style::palette::kFieldFill;
};

inline const DetailsStyle kDetails{};

}  // namespace panels::players

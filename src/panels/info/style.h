#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::info {

struct InfoStyle {
  QColor background{kit::style::palette::rgb(0x171717)};
  QColor row_rule = kit::style::palette::rgba(0xFFFFFF0A);  // white at 4 %
  QColor label = kit::style::palette::kSecondary;
  QColor link = kit::style::palette::kLink;
  QColor link_hover = kit::style::palette::kText;
  QColor hint = kit::style::palette::kPlaceholder;
  float top_space = 4;
  float label_width = 96;
  float row_padding = 12;
  float label_gap = 10;
  float value_gap = 6;
  float row_min_height = 24;
  float text_px = 12;
  float hint_px = 11;
  float link_padding = 2;
  float link_radius = 4;
  float flag_width = 16;
  float flag_height = 11;
  float strip_height = 22;
  float strip_margin = 6;
  float bar_width = 4;
  float bar_gap = 2;
  float button_height = 22;
  float button_gap = 6;
  float button_margin = 10;
  float notes_gap = 2;
};

inline const InfoStyle kInfo{};

}  // namespace panels::info

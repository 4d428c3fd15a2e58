#pragma once

#include <QColor>
#include <QFont>
#include <cstddef>

#include "kit/style/palette.h"

namespace dialogs {

// Sizes and colours of the dialogs that add, edit and remove favourites and of the
// shortcut help.
struct EditingStyle {
  float add_width = 440;
  float batch_width = 560;
  float edit_width = 560;
  float confirm_width = 440;
  float help_width = 880;
  float engine_width = 120;
  float text_size = 12;
  float button_height = 24;
  float clear_height = 22;
  float gap = 8;
  float group_row_gap = 6;
  float chip_gap = 4;
  float chip_inset = 78;
  float rename_inset = 74;
  float header_gap = 2;
  float notes_gap = 4;
  int title_weight = QFont::DemiBold;
  std::size_t batch_min_rows = 8;
  std::size_t batch_max_rows = 14;
  float help_columns_gap = 16;
  float help_column_gap = 2;
  float help_header_bottom = 4;
  float help_key_width = 120;
  QColor error = kit::style::palette::kError;
  QColor partial = kit::style::palette::kWarning;
  QColor neutral = kit::style::palette::kLabel;
  QColor muted = kit::style::palette::kSecondary;
  QColor figure = kit::style::palette::kText;
};

inline const EditingStyle kEditing{};

}  // namespace dialogs

#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

// Sizes and colours of the dialog that imports the predecessor's servers.
namespace dialogs::qt_import::style {

namespace palette = kit::style::palette;

struct QtImportStyle {
  float width;
  float read_gap;         // path field to the Read button
  float engine_note_gap;  // engine select to its note
  float engine_width;
  kit::style::Font note_font;
  float button_height;
  QColor note;
  QColor plain;  // idle and loaded
  QColor loading;
  QColor failed;
  QColor imported;
};

inline const QtImportStyle kQtImport{
    .width = 560,
    .read_gap = 6,
    .engine_note_gap = 8,
    .engine_width = 120,
    .note_font = kit::style::sans(12),
    .button_height = 24,
    .note = palette::kSecondary,
    .plain = palette::kText,
    .loading = palette::kSecondary,
    .failed = palette::kError,
    .imported = palette::kGood,
};

}  // namespace dialogs::qt_import::style

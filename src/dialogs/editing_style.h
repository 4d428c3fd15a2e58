/*
 * Gives the editing dialogs one constant table, kEditing, so that a width, gap, font or colour
 * they share is changed in a single place. ConfirmRemove and EditServerDialog read it through a
 * local reference. Lengths are floats, and those dialogs round them with qRound() where a Qt
 * layout takes whole pixels.
 */
#pragma once

#include <QColor>
#include <cstddef>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace dialogs {

// Sizes and colours of the dialogs that add, edit and remove favourites and of the
// shortcut help.
struct EditingStyle {
  float add_width;
  float batch_width;
  float edit_width;
  float confirm_width;
  float help_width;
  float engine_width;
  kit::style::Font text_font;
  kit::style::Font title_font;
  kit::style::Font mono_font;
  float button_height;
  float clear_height;
  float gap;
  float group_row_gap;
  float chip_gap;
  // Left margin of the group chip row; rename_inset does the same for the row of the rename box.
  float chip_inset;
  float rename_inset;
  float header_gap;
  float notes_gap;
  std::size_t batch_min_rows;
  std::size_t batch_max_rows;
  float help_columns_gap;
  float help_column_gap;
  float help_header_bottom;
  float help_key_width;
  float help_focus_ring_width;  // around the help's body while the keyboard has it
  QColor error;
  QColor partial;
  QColor neutral;
  QColor muted;
  QColor figure;
  QColor help_focus_ring;
};

// Designated initialisers have to follow the order of the members. A new field left out here still
// compiles but starts as zero or default-constructed, so a width would silently become 0.
inline const EditingStyle kEditing{
    .add_width = 440,
    .batch_width = 560,
    .edit_width = 560,
    .confirm_width = 440,
    .help_width = 880,
    .engine_width = 120,
    .text_font = kit::style::sans(12),
    .title_font = kit::style::sans(12, QFont::DemiBold),
    .mono_font = kit::style::mono(12),
    .button_height = 24,
    .clear_height = 22,
    .gap = 8,
    .group_row_gap = 6,
    .chip_gap = 4,
    .chip_inset = 78,
    .rename_inset = 74,
    .header_gap = 2,
    .notes_gap = 4,
    .batch_min_rows = 8,
    .batch_max_rows = 14,
    .help_columns_gap = 16,
    .help_column_gap = 2,
    .help_header_bottom = 4,
    .help_key_width = 120,
    .help_focus_ring_width = 1,
    .error = kit::style::palette::kError,
    .partial = kit::style::palette::kWarning,
    .neutral = kit::style::palette::kLabel,
    .muted = kit::style::palette::kSecondary,
    .figure = kit::style::palette::kText,
    .help_focus_ring = kit::style::palette::kSecondary,
};

}  // namespace dialogs

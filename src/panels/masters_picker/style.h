/*
 * Gathers the picker's sizes, colours and fonts in one shared constant, kPicker, and maps a status
 * tone to its palette colour. The two are separate paths: tone_color reads the palette directly,
 * so changing the warning or error colour in kPicker does not recolour the status lines.
 */
#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "panels/masters_picker/model.h"

namespace panels::masters_picker {

namespace pal = kit::style::palette;

// One painted text: its font and colour.
struct TextStyle {
  // kPicker fills this pair by position, so the font must stay before the colour.
  kit::style::Font font;
  QColor color;
};

// The designated initialisers of kPicker must follow this declaration order, so a moved field has
// to move there too. A float left out there becomes 0 without an error.
struct PickerStyle {
  float gap;
  float pane_pad;
  float pane_max_width;
  float search_width;
  float region_width;
  float region_height;
  float label_width;
  float form_gap;
  float button;
  float compact_button;
  float list_radius;
  float dialog_list_max;
  float page_list_min;  // the list's least height in the main window
  float empty_height;
  float row_pad_v;
  float row_pad_side;
  float grouped_indent;
  float line_gap;
  float title_gap;
  float header_pad_top;
  float header_pad_bottom;
  // The chip values have a border width and the badge values a fill, matching the two optional
  // arguments of TextLine::set_chip.
  float chip_border;
  float chip_radius;
  float chip_pad;
  float badge_radius;
  float badge_pad;
  QColor badge_fill;
  // TextLine also draws its chip borders in this colour, whatever border width it is given.
  QColor line;
  // Has the same value as enabled_tint in kPicker, but as a field of its own either can change
  // alone.
  QColor grouped_line;
  QColor enabled_tint;
  QColor list_fill;
  QColor pane_fill;
  QColor warning;
  QColor error;
  TextStyle name;
  TextStyle detail;
  TextStyle chip;
  TextStyle badge;
  TextStyle description;
  TextStyle endpoint;
  TextStyle status;
  TextStyle header_name;
  TextStyle header_count;
  TextStyle summary;
  TextStyle directory_line;
  TextStyle hint;
  TextStyle notice;
  TextStyle more;
};

// Being inline, this is one object shared by all sources that include the header.
inline const PickerStyle kPicker{
    .gap = 8,
    .pane_pad = 16,
    .pane_max_width = 760,
    .search_width = 260,
    .region_width = 150,
    .region_height = 22,
    .label_width = 160,
    .form_gap = 4,
    .button = 24,
    .compact_button = 22,
    .list_radius = 8,
    .dialog_list_max = 340,
    .page_list_min = 120,
    .empty_height = 140,
    .row_pad_v = 6,
    .row_pad_side = 8,
    .grouped_indent = 24,
    .line_gap = 2,
    .title_gap = 6,
    .header_pad_top = 8,
    .header_pad_bottom = 4,
    .chip_border = 1,
    .chip_radius = 8,
    .chip_pad = 6,
    .badge_radius = 4,
    .badge_pad = 4,
    .badge_fill = pal::kRaised,
    .line = pal::kHairline,
    .grouped_line = pal::kHoverFaint,
    .enabled_tint = pal::kHoverFaint,
    .list_fill = pal::kListFill,
    .pane_fill = pal::kWindow,
    .warning = pal::kWarning,
    .error = pal::kError,
    .name = {kit::style::sans(12.5f, QFont::DemiBold), pal::kText},
    .detail = {kit::style::sans(12), pal::kSecondary},
    .chip = {kit::style::sans(11), pal::kSecondary},
    .badge = {kit::style::sans(11), pal::kLabel},
    .description = {kit::style::sans(12), pal::kLabel},
    .endpoint = {kit::style::mono(11), pal::kPlaceholder},
    .status = {kit::style::sans(12), pal::kSecondary},
    .header_name = {kit::style::sans(12, QFont::DemiBold), pal::kLabel},
    .header_count = {kit::style::sans(11), pal::kPlaceholder},
    .summary = {kit::style::sans(12), pal::kSecondary},
    .directory_line = {kit::style::sans(11), pal::kPlaceholder},
    .hint = {kit::style::sans(12), pal::kSecondary},
    .notice = {kit::style::sans(12), pal::kSecondary},
    .more = {kit::style::sans(12), pal::kSecondary},
};

// The colour of a status line's tone.
inline QColor tone_color(Tone tone) {
  // Without a default case, compilers can warn when a new Tone has no colour here.
  switch (tone) {
    case Tone::Green:
      return pal::kGood;
    case Tone::Red:
      return pal::kError;
    case Tone::Amber:
      return pal::kWarning;
    case Tone::Grey:
      return pal::kSecondary;
    case Tone::Dim:
      return pal::kPlaceholder;
    case Tone::Light:
      return pal::kLabel;
    case Tone::White:
      return pal::kText;
  }
  // Reached only by a value outside the enumerators; it gives the same colour as Grey.
  return pal::kSecondary;
}

}  // namespace panels::masters_picker

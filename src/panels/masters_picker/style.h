#pragma once

#include <QColor>
#include <QFont>
#include <optional>

#include "kit/style/palette.h"
#include "kit/style/text.h"
#include "panels/masters_picker/model.h"

namespace panels::masters_picker {

namespace pal = kit::style::palette;

// One painted text: size, weight, family and colour.
struct TextStyle {
  float size;
  int weight;
  const char* family;
  QColor color;
  QFont font() const { return kit::style::font(size, weight, family); }
};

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
  float empty_height;
  float row_pad_v;
  float row_pad_side;
  float grouped_indent;
  float line_gap;
  float title_gap;
  float header_pad_top;
  float header_pad_bottom;
  float chip_border;
  float chip_radius;
  float chip_pad;
  float badge_radius;
  float badge_pad;
  QColor badge_fill;
  QColor line;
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
    .grouped_line = pal::rgba(0xFFFFFF0A),
    .enabled_tint = pal::kHoverFaint,
    .list_fill = pal::rgba(0xFFFFFF05),
    .pane_fill = pal::kWindow,
    .warning = pal::kWarning,
    .error = pal::kError,
    .name = {12.5f, QFont::DemiBold, pal::kSans, pal::kText},
    .detail = {12, QFont::Normal, pal::kSans, pal::kSecondary},
    .chip = {11, QFont::Normal, pal::kSans, pal::kSecondary},
    .badge = {11, QFont::Normal, pal::kSans, pal::kLabel},
    .description = {12, QFont::Normal, pal::kSans, pal::kLabel},
    .endpoint = {11, QFont::Normal, pal::kMono, pal::kPlaceholder},
    .status = {12, QFont::Normal, pal::kSans, pal::kSecondary},
    .header_name = {12, QFont::DemiBold, pal::kSans, pal::kLabel},
    .header_count = {11, QFont::Normal, pal::kSans, pal::kPlaceholder},
    .summary = {12, QFont::Normal, pal::kSans, pal::kSecondary},
    .directory_line = {11, QFont::Normal, pal::kSans, pal::kPlaceholder},
    .hint = {12, QFont::Normal, pal::kSans, pal::kSecondary},
    .notice = {12, QFont::Normal, pal::kSans, pal::kSecondary},
    .more = {12, QFont::Normal, pal::kSans, pal::kSecondary},
};

// The colour of a status line's tone.
inline QColor tone_color(Tone tone) {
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
  return pal::kSecondary;
}

}  // namespace panels::masters_picker

#pragma once

#include <QColor>
#include <QFont>

#include "kit/style/palette.h"

namespace kit::style {

// Colours of one button look.
struct ButtonColors {
  QColor fill;  // invalid: no fill
  QColor text;
  QColor border;
  QColor hover_fill;
};

struct ButtonStyle {
  ButtonColors primary;
  ButtonColors secondary;
  ButtonColors ghost;
  ButtonColors danger;
  ButtonColors selected;
  QColor focus_border;
  float height = 24;
  float border = 1;
  float radius = 8;
  float gap = 4;
  float padding_label = 8;
  float padding_bare = 4;
  float icon = 14;
  float glyph_size = 13.5f;
  int glyph_weight = QFont::DemiBold;
  float label_size = 12;
  int primary_weight = QFont::DemiBold;
  float disabled_opacity = 0.4f;
  float pressed_opacity = 0.85f;
};

inline const ButtonStyle kButton{
    .primary = {palette::kLightFill, palette::kSurface, palette::kTransparent, palette::kWhite},
    .secondary = {palette::kRaised, palette::kLabel, palette::kHairline, palette::kHoverStrong},
    .ghost = {QColor(), palette::kLabel, palette::kTransparent, palette::kHoverStrong},
    .danger = {QColor(), palette::kError, palette::kTransparent, palette::kErrorTint},
    .selected = {palette::kRaised, palette::kText, palette::kTransparent, palette::kRaisedHover},
    .focus_border = palette::kSecondary,
};

}  // namespace kit::style

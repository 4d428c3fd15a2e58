#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace kit::style {

// Colours of one button look. The fill's `normal` may be invalid: no fill.
struct ButtonColors {
  StateColors fill;  // normal, hover
  QColor text;
  StateColors border;  // normal, focus (the keyboard's focus ring)
};

struct ButtonStyle {
  ButtonColors primary;
  ButtonColors secondary;
  ButtonColors ghost;
  ButtonColors danger;
  ButtonColors selected;
  float height;
  float border;
  float radius;
  float gap;
  float padding_label;
  float padding_bare;
  float icon;
  Font glyph;
  Font label;
  Font primary_label;
  float disabled_opacity;
  float pressed_opacity;
  // Between the focus ring and the fill of a filled look, so the ring shows on a light fill.
  float focus_gap;
};

inline const ButtonStyle kButton{
    .primary = {{palette::kLightFill, palette::kWhite},
                palette::kSurface,
                {.normal = palette::kTransparent, .focus = palette::kSecondary}},
    .secondary = {{palette::kRaised, palette::kHoverStrong},
                  palette::kLabel,
                  {.normal = palette::kHairline, .focus = palette::kSecondary}},
    .ghost = {{QColor(), palette::kHoverStrong},
              palette::kLabel,
              {.normal = palette::kTransparent, .focus = palette::kSecondary}},
    .danger = {{QColor(), palette::kErrorTint},
               palette::kError,
               {.normal = palette::kTransparent, .focus = palette::kSecondary}},
    .selected = {{palette::kRaised, palette::kRaisedHover},
                 palette::kText,
                 {.normal = palette::kTransparent, .focus = palette::kSecondary}},
    .height = 24,
    .border = 1,
    .radius = 8,
    .gap = 4,
    .padding_label = 8,
    .padding_bare = 4,
    .icon = 14,
    .glyph = sans(13.5f, QFont::DemiBold),
    .label = sans(12),
    .primary_label = sans(12, QFont::DemiBold),
    .disabled_opacity = 0.4f,
    .pressed_opacity = 0.85f,
    .focus_gap = 1,
};

}  // namespace kit::style

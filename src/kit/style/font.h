#pragma once

#include <QColor>
#include <QFont>
#include <QtMath>

#include "kit/style/palette.h"

namespace kit::style {

// How one text is set: face, size in logical px (drawn rounded to whole px) and weight.
struct Font {
  const char* family;
  float px;
  int weight;

  QFont qfont() const {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(qMax(1, qRound(px)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
  }
};

constexpr Font sans(float px, int weight = QFont::Normal) {
  return {palette::kSans, px, weight};
}
constexpr Font mono(float px, int weight = QFont::Normal) {
  return {palette::kMono, px, weight};
}

// The colours of one part by interaction state. A state a part never shows is left out of
// the style (it stays invalid) and reads as `normal`.
struct StateColors {
  QColor normal{};
  QColor hover{};
  QColor pressed{};
  QColor disabled{};
  QColor focus{};

  const QColor& when(bool hovered, bool pressed_now = false, bool disabled_now = false) const {
    if (disabled_now && disabled.isValid()) return disabled;
    if (pressed_now && pressed.isValid()) return pressed;
    if (hovered && hover.isValid()) return hover;
    return normal;
  }
};

}  // namespace kit::style

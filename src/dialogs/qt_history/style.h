#pragma once

#include <QColor>

#include "kit/style/palette.h"

// Sizes and colours of the dialog that imports the predecessor's history.
namespace dialogs::qt_history::style {

namespace palette = kit::style::palette;

inline constexpr float kWidth = 600;
inline constexpr float kReadGap = 6;      // path field to the Read button
inline constexpr float kProgressGap = 6;  // bar to its text
inline constexpr float kBarHeight = 8;
inline constexpr float kBarRadius = 4;
inline constexpr float kBarBorder = 1;
inline constexpr float kTextSize = 12;
inline constexpr float kButtonHeight = 24;
inline const QColor kBarBorderColour = palette::kHairline;  // #FFFFFF at alpha 0x1A
inline const QColor kBarFill = palette::kFieldFill;         // #FFFFFF at alpha 0x0B
inline const QColor kBarDone = palette::kLightFill;
inline const QColor kProgressText = palette::kLabel;
inline const QColor kPlain = palette::kText;  // idle, scanned, importing
inline const QColor kReading = palette::kSecondary;
inline const QColor kFailed = palette::kError;
inline const QColor kStopped = palette::kWarning;
inline const QColor kDone = palette::kGood;

}  // namespace dialogs::qt_history::style

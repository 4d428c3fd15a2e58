#pragma once

#include <QColor>

#include "kit/style/palette.h"

// Sizes and colours of the dialog that imports the predecessor's servers.
namespace dialogs::qt_import::style {

namespace palette = kit::style::palette;

inline constexpr float kWidth = 560;
inline constexpr float kReadGap = 6;        // path field to the Read button
inline constexpr float kEngineNoteGap = 8;  // engine select to its note
inline constexpr float kEngineWidth = 120;
inline constexpr float kNoteSize = 12;
inline constexpr float kButtonHeight = 24;
inline const QColor kNote = palette::kSecondary;
inline const QColor kPlain = palette::kText;  // idle and loaded
inline const QColor kLoading = palette::kSecondary;
inline const QColor kFailed = palette::kError;
inline const QColor kImported = palette::kGood;

}  // namespace dialogs::qt_import::style

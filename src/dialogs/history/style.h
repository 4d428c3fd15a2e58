#pragma once

#include <QColor>

#include "dialogs/history/colours.h"
#include "kit/style/palette.h"

// Colours and sizes of the history dialog, its chart marks and its tables.
namespace dialogs::history::style {

namespace palette = kit::style::palette;
using namespace colours;

// The dialog.
inline constexpr float kWidth = 752;
inline constexpr float kMapsWidth = 600;
inline constexpr float kTableWidth = 724;
inline constexpr float kTableHeight = 220;
inline constexpr float kMapsHeight = 340;
inline constexpr float kRowHeight = 22;
inline constexpr float kHeaderHeight = 24;
inline constexpr float kTimeWidth = 190;
inline constexpr float kStartedWidth = 200;
inline constexpr float kRanForWidth = 150;
inline constexpr float kCellPadding = 8;
inline constexpr float kCellGap = 8;
inline constexpr float kFrameRadius = 8;
inline constexpr float kOptionHeight = 20;
inline const QColor kMuted = palette::kSecondary;
inline const QColor kFigure = palette::kText;
inline const QColor kCaption = palette::kLabel;
inline const QColor kHeaderFill = palette::kStatusBar;
inline const QColor kFrame = palette::kHairline;
inline const QColor kRowLine = palette::kHoverFaint;
inline const QColor kPickerFill = palette::kFieldFill;
inline const QColor kErrorText = palette::kError;
inline const QColor kMapName = palette::kLink;

}  // namespace dialogs::history::style

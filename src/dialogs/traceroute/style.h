#pragma once

#include <QColor>

#include "dialogs/traceroute/colours.h"
#include "kit/style/palette.h"

// Sizes and colours of the traceroute dialog and its hop table.
namespace dialogs::traceroute::style {

namespace palette = kit::style::palette;

inline QColor colour(colours::Colour rgba) {
  return palette::rgba(rgba);
}

inline constexpr float kWidth = 880;
inline constexpr int kTextPx = 12;
inline constexpr int kSmallPx = 11;
inline const QColor kName = QColor(palette::rgb(0xfafafa));
inline const QColor kSubtitle = QColor(palette::rgb(0xa1a1a1));
inline const QColor kHeaderText = QColor(palette::rgb(0x929292));
inline const QColor kTableFill = palette::rgba(0xffffff0b);
inline const QColor kTableBorder = palette::rgba(0xffffff1a);
// The table's fill over the dialog's surface, as one opaque colour: rows paint it themselves
// so that redrawing a row does not redraw the dialog beneath it.
inline QColor row_fill() {
  const QColor under = palette::kSurface;
  const double a = kTableFill.alphaF();
  auto mix = [a](int below, int above) { return static_cast<int>(below + (above - below) * a + 0.5); };
  return QColor(mix(under.red(), kTableFill.red()), mix(under.green(), kTableFill.green()),
                mix(under.blue(), kTableFill.blue()));
}
inline const QColor kHopNumber = QColor(palette::rgb(0x929292));
inline const QColor kSecondLine = QColor(palette::rgb(0xa1a1a1));
inline const QColor kLink = palette::kLink;
inline constexpr int kTableRadius = 4;
inline constexpr int kHeaderHeight = 28;
inline constexpr int kRowHeight = 44;
inline constexpr int kSidePadding = 10;
inline constexpr int kGap = 8;
inline constexpr int kHopWidth = 24;
inline constexpr int kStatWidth = 50;
inline constexpr int kHostPadding = 6;
inline constexpr int kHeaderHostPadding = 28;
inline constexpr int kFlag = 16;
inline constexpr int kFlagGap = 6;
inline constexpr int kSecondIndent = 22;
inline constexpr int kLineGap = 2;
inline constexpr int kSecondItemGap = 4;
inline constexpr int kListMin = 88;
inline constexpr int kListMax = 528;
inline constexpr int kButtonGap = 8;
inline constexpr int kButtonTop = 4;
inline constexpr int kButtonHeight = 24;

}  // namespace dialogs::traceroute::style

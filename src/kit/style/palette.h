#pragma once

#include <QColor>

#include "kit/style/colours.h"

// The kit's one dark look. Every colour is named once here; widget styles refer to these.
namespace kit::style::palette {

// 0xRRGGBB or 0xRRGGBBAA, as the kit writes colours.
constexpr QRgb rgb(unsigned value) {
  return 0xFF000000u | value;
}
inline QColor rgba(unsigned value) {
  return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Main text and figures; labels and the shell's secondary text; secondary text, focus rings
// and muted notes; placeholders, defaults, badges and dim text.
inline const QColor kText = rgba(colours::kText);
inline const QColor kLabel = rgba(colours::kLabel);
inline const QColor kSecondary = rgba(colours::kSecondary);
inline const QColor kPlaceholder = rgba(colours::kPlaceholder);
inline const QColor kError = rgba(colours::kError);
inline const QColor kWarning = rgba(colours::kWarning);  // amber: partial success, "fair"
inline const QColor kGood = rgba(colours::kGood);        // green
inline const QColor kLink = rgba(colours::kLink);        // link blue
inline const QColor kRaised{rgb(0x262626)};              // menus, tooltips, selected rows and tabs
inline const QColor kWindow{rgb(0x0B0B0D)};              // window and table background
inline const QColor kStatusBar{rgb(0x121212)};
inline const QColor kStatusBorder{rgb(0x1A1A1A)};
inline const QColor kHairline = rgba(0xFFFFFF1A);
inline const QColor kFieldFill = rgba(0xFFFFFF0B);
inline const QColor kTextSelection = rgba(0xFFFFFF1F);  // selected text in fields

inline const QColor kSurface{rgb(0x171717)};    // dialog panels, text on light fills
inline const QColor kLightFill{rgb(0xE5E5E5)};  // primary buttons, checked boxes
inline const QColor kWhite = rgba(colours::kWhite);
inline const QColor kRaisedHover{rgb(0x2B2B2B)};  // hover over a raised (selected) fill
inline const QColor kTransparent = rgba(0x00000000);
inline const QColor kHoverFaint = rgba(0xFFFFFF0A);   // hover of tabs and check boxes
inline const QColor kListFill = rgba(0xFFFFFF05);     // framed lists inside panes
inline const QColor kFocusFill = rgba(0xFFFFFF14);    // keyboard-focused underlined tab
inline const QColor kHoverStrong = rgba(0xFFFFFF26);  // hover and open states, raised borders
inline const QColor kErrorTint = rgba(0xFF646722);    // danger hover, error badge
inline const QColor kBackdrop = rgba(0x000000B3);     // behind dialogs
inline const QColor kShadow = rgba(0x0000001A);
inline const QColor kThumbHover = rgba(0xFFFFFF59);  // scrollbar thumb under the pointer
inline const QColor kDotOff{rgb(0x737373)};          // status dots of things switched off
inline const QColor kCloseHover{rgb(0xE81123)};      // the own window close button
inline const QColor kClosePressed = rgba(0xE81123CC);
inline const QColor kHoverLine = QColor::fromHslF(0, 0, 0.349);  // the chart's pointer line

inline constexpr const char* kSans = "Geist";
inline constexpr const char* kMono = "Geist Mono";

}  // namespace kit::style::palette

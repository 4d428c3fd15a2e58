/*
 * Names the history chart's colours and line widths by role, so that the chart, its legend and its
 * readout can share one set taken from the palette.
 */
#pragma once

#include "kit/chart/model.h"
#include "kit/style/colours.h"

// The history dialog's chart colours, 0xRRGGBBAA from the palette (no Qt: the model code
// includes this).
namespace dialogs::history::colours {

using kit::chart::Colour;

inline constexpr Colour kGood = kit::style::colours::kGood;
inline constexpr Colour kFair = kit::style::colours::kWarning;
inline constexpr Colour kPoor = kit::style::colours::kError;
// The second argument is the alpha byte: 0x80 is 128 of 255, about 50 %.
inline constexpr Colour kFairGuide =
    kit::style::colours::with_alpha(kit::style::colours::kWarning, 0x80);
inline constexpr Colour kPoorGuide =
    kit::style::colours::with_alpha(kit::style::colours::kError, 0x80);
// 0x1F is 31 of 255, about 12 % opaque; the players band below has 0x24, about 14 %.
inline constexpr Colour kLatencyBand =
    kit::style::colours::with_alpha(kit::style::colours::kWhite, 0x1F);
inline constexpr Colour kPlayersBand =
    kit::style::colours::with_alpha(kit::style::colours::kEmerald, 0x24);
inline constexpr Colour kPlayersPeak =
    kit::style::colours::with_alpha(kit::style::colours::kEmerald, 0x80);
inline constexpr Colour kPlayersAverage = kit::style::colours::kEmerald;
// 0x4D is 77 of 255, about 30 % opaque.
inline constexpr Colour kSlots = kit::style::colours::with_alpha(kit::style::colours::kWhite, 0x4D);

inline constexpr float kLineWidth = 2;
inline constexpr float kPeakLineWidth = 1;

}  // namespace dialogs::history::colours

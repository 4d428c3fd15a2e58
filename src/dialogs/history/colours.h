#pragma once

#include "kit/chart/model.h"

// The history dialog's chart colours, 0xRRGGBBAA (no Qt: the model code includes this).
namespace dialogs::history::colours {

using kit::chart::Colour;

inline constexpr Colour kGood = 0x5cdc78ff;
inline constexpr Colour kFair = 0xf59e0bff;
inline constexpr Colour kPoor = 0xff6467ff;
inline constexpr Colour kFairGuide = 0xf59e0b80;
inline constexpr Colour kPoorGuide = 0xff646780;
inline constexpr Colour kLatencyBand = 0xffffff1f;
inline constexpr Colour kPlayersBand = 0x00bc7d24;
inline constexpr Colour kPlayersPeak = 0x00bc7d80;
inline constexpr Colour kPlayersAverage = 0x00bc7dff;
inline constexpr Colour kSlots = 0xffffff4d;

inline constexpr float kLineWidth = 2;
inline constexpr float kPeakLineWidth = 1;

}  // namespace dialogs::history::colours

#pragma once

#include <cstdint>

#include "kit/style/colours.h"

// The traceroute dialog's text colours, 0xRRGGBBAA from the palette (no Qt: the report code
// includes this).
namespace dialogs::traceroute::colours {

using Colour = std::uint32_t;

inline constexpr Colour kNeutral = kit::style::colours::kLabel;
inline constexpr Colour kDim = kit::style::colours::kPlaceholder;
inline constexpr Colour kGreen = kit::style::colours::kGood;
inline constexpr Colour kAmber = kit::style::colours::kWarning;
inline constexpr Colour kRed = kit::style::colours::kError;

// Average times from these are amber, then red.
inline constexpr double kAmberFromMs = 80;
inline constexpr double kRedFromMs = 150;

}  // namespace dialogs::traceroute::colours

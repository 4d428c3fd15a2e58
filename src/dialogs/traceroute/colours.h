#pragma once

#include <cstdint>

// The traceroute dialog's text colours, 0xRRGGBBAA (no Qt: the report code includes this).
namespace dialogs::traceroute::colours {

using Colour = std::uint32_t;

inline constexpr Colour kNeutral = 0xd4d4d4ff;
inline constexpr Colour kDim = 0x929292ff;
inline constexpr Colour kGreen = 0x5cdc78ff;
inline constexpr Colour kAmber = 0xf59e0bff;
inline constexpr Colour kRed = 0xff6467ff;

// Average times from these are amber, then red.
inline constexpr double kAmberFromMs = 80;
inline constexpr double kRedFromMs = 150;

}  // namespace dialogs::traceroute::colours

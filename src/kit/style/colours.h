#pragma once

#include <cstdint>

// The palette's colours as 0xRRGGBBAA numbers, for model code that keeps colours as plain
// values without Qt. Each is written only here; palette.h builds its colours from these.
namespace kit::style::colours {

using Rgba = std::uint32_t;

// The same colour at another opacity (0 to 255).
constexpr Rgba with_alpha(Rgba colour, std::uint8_t alpha) {
  return (colour & 0xFFFFFF00u) | alpha;
}

inline constexpr Rgba kText = 0xFAFAFAFF;
inline constexpr Rgba kLabel = 0xD4D4D4FF;
inline constexpr Rgba kSecondary = 0xA1A1A1FF;
inline constexpr Rgba kPlaceholder = 0x929292FF;
inline constexpr Rgba kError = 0xFF6467FF;
inline constexpr Rgba kWarning = 0xF59E0BFF;
inline constexpr Rgba kGood = 0x5CDC78FF;
inline constexpr Rgba kLink = 0x78BFF9FF;
inline constexpr Rgba kWhite = 0xFFFFFFFF;
inline constexpr Rgba kEmerald = 0x00BC7DFF;  // player counts in strips and charts

}  // namespace kit::style::colours

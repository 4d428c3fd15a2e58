#pragma once

#include <QColor>
#include <cstdint>

namespace app {

// The spin marker of the performance probe: a small square whose colour changes with every
// frame, so a screen recording shows each frame that reached the screen. The step walks
// the whole colour cube without repeating a neighbour's colour.
struct SpinMarkerStyle {
  std::uint32_t step;
};

inline const SpinMarkerStyle kSpinMarker{.step = 0x3779B1u};

inline QColor spin_colour(std::uint64_t frame) {
  return QColor::fromRgb(0xFF000000u | static_cast<QRgb>((frame * kSpinMarker.step) & 0xFFFFFFu));
}

}  // namespace app

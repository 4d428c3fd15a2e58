/*
 * Tracks a vertical scroll offset that runs from 0 at the top down to -max_offset_ at the end;
 * layout() sets that range and settles a pending row request once.
 */
#include "kit/scrollbar/scroll_handle.h"

#include <algorithm>
#include <cmath>

namespace kit::scrollbar {

void ScrollHandle::layout(QRectF bounds, float content_height, float item_height) {
  bounds_ = bounds;
  const float h = std::max(0.0f, float(bounds.height()));
  max_offset_ = std::max(0.0f, content_height - h);
  float y = float(offset_.y());
  if (pending_) {
    const float top = float(pending_->row) * item_height + pending_->item_offset;
    const float bottom = top + item_height;
    if (top < -y) {
      y = -top;
    } else if (bottom > -y + h) {
      // Scrolls just far enough: a row spanning 200 to 220 in a 100 px view gives y = -120.
      y = -(bottom - h);
    }
    pending_.reset();
  }
  if (!std::isfinite(y)) y = 0;
  offset_ = QPointF(0, std::clamp(y, -max_offset_, 0.0f));
}

bool ScrollHandle::scroll_by(float dy) {
  if (dy == 0 || !std::isfinite(dy)) return false;
  const float from = std::clamp(float(offset_.y()), -max_offset_, 0.0f);
  const float to = std::clamp(from + dy, -max_offset_, 0.0f);
  if (to == from) return false;
  offset_ = QPointF(offset_.x(), to);
  return true;
}

}  // namespace kit::scrollbar

#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <optional>

namespace kit::scrollbar {

// A pending request to bring one row of a uniform list fully into view, moving only as far
// as needed (a row above the viewport ends at its top edge, one below at its bottom edge).
struct ScrollRequest {
  std::size_t row = 0;
  float item_offset = 0;
};

// The scroll state of one uniform (virtual) list, shared between the list, its owner and
// its scrollbar. The offset's y is 0 at the top and negative once the content moved up.
class ScrollHandle {
 public:
  QPointF offset() const { return offset_; }
  // Stores the offset as given; the list clamps it at its next layout.
  void set_offset(QPointF offset) { offset_ = offset; }

  // The list's viewport in window coordinates.
  QRectF bounds() const { return bounds_; }
  // The largest downward offset (content height - viewport height, at least 0).
  float max_offset() const { return max_offset_; }

  void request_scroll(std::size_t row, float item_offset = 0) {
    pending_ = ScrollRequest{row, item_offset};
  }
  std::optional<ScrollRequest> pending() const { return pending_; }

  // Moves the offset by `dy` px (positive: towards the top) within the last layout's content.
  // False when it stays put: the list is at its end in that direction, so a wheel turn goes
  // on to what lies behind it.
  bool scroll_by(float dy);

  // The list's layout: records the viewport and content, applies a pending request with rows
  // `item_height` high, and keeps the offset within the content.
  void layout(QRectF bounds, float content_height, float item_height);

 private:
  QPointF offset_;
  QRectF bounds_;
  float max_offset_ = 0;
  std::optional<ScrollRequest> pending_;
};

}  // namespace kit::scrollbar

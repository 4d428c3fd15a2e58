#pragma once

#include <QRectF>

class QPainter;

namespace kit::text_area {

class TextArea;

// The text of a TextArea: the visible rows only are shaped, then painted with the selection,
// the caret and the placeholder; the painted rows are recorded in the area for hit-testing.
class AreaElement {
 public:
  explicit AreaElement(TextArea& area) : area_(area) {}

  // Height for the area's visible rows.
  qreal height() const;
  void paint(QPainter& painter, QRectF bounds, bool focused) const;

 private:
  TextArea& area_;
};

}  // namespace kit::text_area

#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kit {

// The rounded frame of a control: a fill and a border, antialiased. Painted once per look and
// size into a shared pixmap and then copied: painting the curves every frame wakes Qt's
// fill threads for each control and costs far more than the copy.
struct Frame {
  QColor fill;    // invalid or transparent: no fill
  QColor border;  // invalid or transparent: no border
  qreal border_width = 0;
  qreal radius = 0;
  // A ring of border_width inside the outer edge plus an inner fill, instead of a pen
  // centred on the edge inset by half the border.
  bool inner_ring = false;
};

// Paints `frame` over the whole of `bounds` (the widget's rect), as painting it directly
// with the painter's antialiasing would.
void paint_frame(QPainter& painter, const QRectF& bounds, const Frame& frame);

// The pixmaps paint_frame keeps (for tests).
int cached_frames();

}  // namespace kit

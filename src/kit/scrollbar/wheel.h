#pragma once

#include <QWheelEvent>

namespace kit::scrollbar {

// Shift turns a plain wheel sideways everywhere in the kit. A view that does not scroll
// sideways lets such a turn go on, so what lies behind never takes it as a Shift page.
inline bool turned_sideways(const QWheelEvent& e) {
  return e.angleDelta().x() == 0 && e.pixelDelta().x() == 0 && (e.modifiers() & Qt::ShiftModifier);
}

}  // namespace kit::scrollbar

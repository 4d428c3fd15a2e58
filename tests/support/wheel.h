#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace test_support {

// One wheel turn at `at` in `window`'s coordinates, as the window system delivers it: to the
// widget under the point, then on to each parent in turn until one takes it (Qt passes only a
// spontaneous wheel event on, so a plain sendEvent would stop at the first widget). `angle`
// is in eighths of a degree, 120 a notch; positive turns towards the top or the left. True
// when some widget took the turn.
inline bool wheel_at(QWidget* window, QPoint at, QPoint angle,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = window->childAt(at);
  if (!target) target = window;
  QWheelEvent e(target->mapFrom(window, QPointF(at)), window->mapToGlobal(QPointF(at)), QPoint(),
                angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(target, &e);
  return e.isAccepted();
}

}  // namespace test_support

/*
 * Fills a set of callables with Qt window operations, each of which ignores a null widget. The
 * double click and the maximise button share one toggle.
 */
#include "panels/title_bar/window_actions.h"

#include <QWidget>
#include <QWindow>

namespace panels::title_bar {

namespace {

void toggle(QWidget* w) {
  if (!w) return;
  if (w->isMaximized()) {
    w->showNormal();
  } else {
    w->showMaximized();
  }
}

}  // namespace

WindowActions WindowActions::platform() {
  WindowActions a;
  a.start_move = [](QWidget* w) {
    // windowHandle() is null until the native window exists; a move asked for earlier is dropped.
    if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
  };
  a.double_click = toggle;
  a.minimise = [](QWidget* w) {
    if (w) w->showMinimized();
  };
  a.toggle_maximise = toggle;
  a.close = [](QWidget* w) {
    if (w) w->close();
  };
  return a;
}

}  // namespace panels::title_bar

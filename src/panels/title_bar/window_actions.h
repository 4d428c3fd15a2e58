#pragma once

#include <functional>

class QWidget;

namespace panels::title_bar {

// What the title bar asks of the window system: moving the window from a drag area, the
// title-bar double-click action, and the actions of the caption buttons' areas. Each takes
// the top-level window. Tests replace them with recorders.
struct WindowActions {
  std::function<void(QWidget*)> start_move;
  std::function<void(QWidget*)> double_click;
  std::function<void(QWidget*)> minimise;
  std::function<void(QWidget*)> toggle_maximise;
  std::function<void(QWidget*)> close;

  // The running platform's: a system move, maximise or restore on a double click (the
  // usual title-bar action on Linux desktops), and the window's own state changes.
  static WindowActions platform();
};

}  // namespace panels::title_bar

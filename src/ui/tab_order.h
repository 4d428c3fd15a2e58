#pragma once

// The window's Tab cycle in reading order, worked out when Tab is pressed: controls made or
// shown after the first layout take their place among their panel's controls instead of
// joining the cycle at its end, and only what is on screen is a stop.

#include <QWidget>
#include <vector>

namespace ui {

// A container whose controls follow an order of its own rather than the order they are drawn
// in. Stops inside it that the order leaves out come after those it names.
class TabOrdered {
 public:
  virtual ~TabOrdered() = default;
  virtual std::vector<QWidget*> tab_order() const = 0;
};

// Whether Tab may give `widget` the focus inside `root`: it and every parent up to `root` are
// shown and have room, it is enabled, takes Tab focus and hands it to no proxy.
bool is_tab_stop(const QWidget* widget, const QWidget* root);

// The stops inside `root`, in order. Each widget's stops stay together; sibling widgets come
// in the order they are drawn (one wholly above another first, then left before right on the
// same band) and, where that says nothing, in the focus chain's order.
std::vector<QWidget*> tab_stops(QWidget* root);

// The stop after (`forward`) or before `from` inside `root`, round the ends. From a widget
// that is no stop, the search starts where that widget sits. Null when `root` has no stop.
QWidget* next_tab_stop(QWidget* root, QWidget* from, bool forward);

}  // namespace ui

#include "ui/focus.h"

#include <QApplication>

#include "ui/dispatcher.h"

namespace ui {

void FocusHandle::focus(Qt::FocusReason reason) const {
  if (target_) target_->setFocus(reason);
}

bool FocusHandle::is_focused() const {
  return target_ && target_->hasFocus();
}

bool FocusHandle::contains_focused() const {
  if (!target_) return false;
  QWidget* focused = QApplication::focusWidget();
  return focused && (focused == target_ || target_->isAncestorOf(focused));
}

bool FocusHandle::is_focus_visible() const {
  return focus_visible(target_);
}

bool focus_visible(const QWidget* widget) {
  auto* dispatcher = Dispatcher::instance();
  return widget && widget->hasFocus() && dispatcher && dispatcher->keyboard_modality();
}

bool hand_over_focus(QWidget* leaving, QWidget* to) {
  if (!to || !to->isVisible() || !to->isEnabled()) return false;
  if (!FocusHandle(leaving).contains_focused()) return false;
  // The ring follows the input's modality, so a move after a key shows it on the new stop.
  to->setFocus(Qt::OtherFocusReason);
  return to->hasFocus();
}

}  // namespace ui

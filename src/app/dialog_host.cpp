#include "app/dialog_host.h"

#include <QApplication>
#include <QEvent>

#include "ui/overlay.h"

namespace app {

DialogHost::DialogHost(QWidget* window, std::function<void()> focus_list)
    : QWidget(window), window_(window), focus_list_(std::move(focus_list)) {
  setObjectName("dialog-layer");
  // A click on the backdrop leaves focus where it is, so Escape still reaches the dialog.
  setFocusPolicy(Qt::NoFocus);
  window_->installEventFilter(this);
  hide();
}

bool DialogHost::contains_widget(const QWidget* widget) const {
  return widget && (widget == this || isAncestorOf(widget));
}

bool DialogHost::keeps_focus(const QWidget* widget) const {
  if (contains_widget(widget)) return true;
  auto* layer = ui::OverlayLayer::of(window_);
  return widget && layer && layer->isAncestorOf(widget);
}

bool DialogHost::usable(const QWidget* widget) const {
  return widget && widget->isVisible() && contains_widget(widget);
}

void DialogHost::place() {
  setGeometry(window_->rect());
}

void DialogHost::show_dialog(const std::function<QWidget*(QWidget* layer)>& build, bool is_about) {
  const bool was_open = is_open();
  if (!was_open) {
    focus_before_ = QApplication::focusWidget();
    have_focus_before_ = !focus_before_.isNull();
  }
  place();
  show();
  raise();
  QWidget* next = build(this);
  if (!next) {
    if (!was_open) hide();
    return;
  }
  if (!was_open && !have_focus_before_) {
    QWidget* now = QApplication::focusWidget();
    if (now && !contains_widget(now)) {
      focus_before_ = now;
      have_focus_before_ = true;
    }
  }
  // The replaced dialog goes without a close of its own.
  drop_dialog();
  dialog_ = next;
  if (next->parentWidget() != this) next->setParent(this);
  next->installEventFilter(this);
  next->show();
  is_about_ = is_about;
  last_focus_ = QApplication::focusWidget();
  if (!usable(last_focus_)) {
    next->setFocus();
    last_focus_ = QApplication::focusWidget();
  }
  update();
}

void DialogHost::drop_dialog() {
  if (!dialog_) return;
  QWidget* old = dialog_;
  dialog_.clear();
  old->removeEventFilter(this);
  old->hide();
  old->deleteLater();
}

void DialogHost::close_dialog() {
  if (closing_) return;
  closing_ = true;
  drop_dialog();
  is_about_ = false;
  last_focus_.clear();
  QPointer<QWidget> before = focus_before_;
  const bool had = have_focus_before_;
  focus_before_.clear();
  have_focus_before_ = false;
  hide();
  if (had && before && before->isVisible() && !contains_widget(before)) {
    before->setFocus(Qt::OtherFocusReason);
  } else if (focus_list_) {
    focus_list_();
  }
  closing_ = false;
}

void DialogHost::keep_focus_in_dialog(QWidget* preferred) {
  if (!is_open()) return;
  if (!window_->isActiveWindow()) return;
  if (keeps_focus(QApplication::focusWidget())) return;
  if (usable(preferred)) return preferred->setFocus(Qt::OtherFocusReason);
  if (usable(last_focus_)) return last_focus_->setFocus(Qt::OtherFocusReason);
  setFocus(Qt::OtherFocusReason);
  focusNextChild();
  if (!contains_widget(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

bool DialogHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  if (watched == dialog_ &&
      (event->type() == QEvent::Close || event->type() == QEvent::DeferredDelete)) {
    // Closing the dialog's own widget closes the dialog.
    QPointer<QObject> closed(watched);
    QMetaObject::invokeMethod(
        this,
        [this, closed] {
          if (dialog_ ? dialog_ == closed : isVisible()) close_dialog();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

bool DialogHost::event(QEvent* event) {
  if (event->type() == QEvent::ChildRemoved && !closing_ && dialog_.isNull() && isVisible()) {
    // A dialog deleted from outside: its QPointer is already null.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!dialog_ && isVisible()) close_dialog();
        },
        Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

}  // namespace app

/*
 * Turns Qt's pointer, key and focus events into state flags and, once a press and its release have
 * both been seen, into a call of activate(). The mouse and the keyboard each have their own
 * two-step gesture: pressed_ remembers the mouse press, key_armed_ the key press. Leaving the
 * control drops the first, losing focus drops the second. takes_as_click() is the shared test for
 * keys, asked at the shortcut override, the press and the release.
 */
#include "kit/interactive.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace kit {

namespace {
bool is_activation_key(const QKeyEvent* e) {
  const int k = e->key();
  const bool key = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
  // Qt marks keys of the numeric pad with KeypadModifier; unless it is masked out, the pad's Enter
  // would count as a modified key and be refused.
  return key && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
}  // namespace

Interactive::Interactive(QWidget* parent) : QWidget(parent) {
  install_accessibility();
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

bool Interactive::focus_visible() const {
  return ui::focus_visible(this);
}

void Interactive::set_disabled(bool disabled) {
  if (disabled_ == disabled) return;
  disabled_ = disabled;
  // A press begun before the change is forgotten, so its release does not click.
  pressed_ = false;
  setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // Applied again because the policy depends on disabled_. While set_focus_stop() has not been
  // called, the subclass's own policy stays untouched.
  if (keep_focus_when_disabled_) set_focus_stop(*keep_focus_when_disabled_);
  update();
}

void Interactive::set_focus_stop(bool keep_when_disabled) {
  keep_focus_when_disabled_ = keep_when_disabled;
  setFocusPolicy(!disabled_ || keep_when_disabled ? Qt::StrongFocus : Qt::NoFocus);
}

A11y Interactive::accessibility() const {
  A11y a;
  a.role = QAccessible::Button;
  a.name = objectName();
  a.disabled = disabled_;
  return a;
}

bool Interactive::takes_as_click(const QKeyEvent* event) const {
  return keyboard_activation_ && !disabled_ && clickable() && is_activation_key(event);
}

bool Interactive::event(QEvent* event) {
  // Claimed before any key binding is looked at, so an enclosing context's Enter (the
  // table's row activation around its empty view's buttons) never takes the press.
  if (event->type() == QEvent::ShortcutOverride && takes_as_click(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void Interactive::activate() {
  if (on_click_) on_click_();
}

void Interactive::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void Interactive::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  update();
  QWidget::leaveEvent(event);
}

void Interactive::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || disabled_) {
    event->accept();
    return;
  }
  pressed_ = true;
  update();
  event->accept();
}

void Interactive::mouseReleaseEvent(QMouseEvent* event) {
  const bool was_pressed = pressed_;
  pressed_ = false;
  update();
  event->accept();
  // The widget that took the press also gets the release when the pointer has moved off it, hence
  // the test of the position. pressed_ is already cleared, so the listener sees the control
  // released.
  if (event->button() == Qt::LeftButton && was_pressed && !disabled_ &&
      rect().contains(event->position().toPoint())) {
    activate();
  }
}

void Interactive::keyPressEvent(QKeyEvent* event) {
  // Taken here so the press does not travel on; the release clicks.
  if (takes_as_click(event)) {
    key_armed_ = true;
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Interactive::keyReleaseEvent(QKeyEvent* event) {
  // A held key can send repeated releases; they are passed on without disarming, so holding the
  // key clicks once, at the real release.
  if (takes_as_click(event) && !event->isAutoRepeat()) {
    const bool armed = std::exchange(key_armed_, false);
    event->accept();
    if (armed) activate();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void Interactive::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void Interactive::focusOutEvent(QFocusEvent* event) {
  key_armed_ = false;
  update();
  QWidget::focusOutEvent(event);
}

}  // namespace kit

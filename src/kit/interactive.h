#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "kit/accessible.h"
#include "ui/focus.h"

namespace kit {

// The interaction base of the kit's controls: tracks hover, mouse press, a disabled flag
// and keyboard focus and repaints on every change. A click is a left press and release
// inside; with keyboard activation on, Enter or Space pressed and released without modifiers
// while focused clicks too, and the control claims those keys before any key binding of an
// enclosing context can take them. Disabled controls ignore the pointer and the keys but keep their
// tooltips (which is why this is a flag and not QWidget::setEnabled).
class Interactive : public QWidget, public AccessibleSource {
  Q_OBJECT
 public:
  explicit Interactive(QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  bool disabled() const { return disabled_; }
  // Focused and reached from the keyboard: when the focus ring shows.
  bool focus_visible() const;
  ui::FocusHandle focus_handle() { return ui::FocusHandle(this); }

  void set_disabled(bool disabled);
  // Makes the control a Tab stop while enabled, and also while disabled when
  // `keep_when_disabled` (a dialog lists it among its fields); it follows set_disabled.
  void set_focus_stop(bool keep_when_disabled);
  void set_on_click(std::function<void()> fn) { on_click_ = std::move(fn); }
  bool has_on_click() const { return static_cast<bool>(on_click_); }
  // Whether a click does anything (a click listener is attached).
  virtual bool clickable() const { return has_on_click(); }

  A11y accessibility() const override;

 protected:
  // Runs the click listener; subclasses may add to it.
  virtual void activate();
  void set_keyboard_activation(bool on) { keyboard_activation_ = on; }

  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Enter or Space, with no modifier, that this control would take as a click.
  bool takes_as_click(const QKeyEvent* event) const;

  bool hovered_ = false;
  bool pressed_ = false;
  bool disabled_ = false;
  bool keyboard_activation_ = true;
  // Unset: the subclass sets its own focus policy.
  std::optional<bool> keep_focus_when_disabled_;
  // The activation key went down here: only its release clicks, not the release of a key
  // pressed elsewhere (Enter that chose a menu item which then focused this control).
  bool key_armed_ = false;
  std::function<void()> on_click_;
};

}  // namespace kit

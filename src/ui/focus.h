#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A handle to a focus target. Views keep handles to move keyboard focus (dialog tab order,
// "focus the filter") and to ask whether a part holds focus. A dead handle does nothing.
class FocusHandle {
 public:
  FocusHandle() = default;
  explicit FocusHandle(QWidget* target) : target_(target) {}

  QWidget* widget() const { return target_; }
  explicit operator bool() const { return !target_.isNull(); }

  // Gives keyboard focus to the target.
  void focus(Qt::FocusReason reason = Qt::OtherFocusReason) const;
  // The target itself holds focus.
  bool is_focused() const;
  // The target or one of its descendants holds focus.
  bool contains_focused() const;
  // Focused and reached from the keyboard: when the focus ring shows.
  bool is_focus_visible() const;

  bool operator==(const FocusHandle& other) const { return target_ == other.target_; }

 private:
  QPointer<QWidget> target_;
};

// Whether `widget` holds focus that was reached from the keyboard (the kit's focus ring).
bool focus_visible(const QWidget* widget);

// For a part the user's own action is about to hide: when the focus lies in `leaving`, it
// moves to `to`, the control that now stands for the same task, instead of to whatever stop
// follows the part. `to` must be on screen. Returns whether the focus moved.
bool hand_over_focus(QWidget* leaving, QWidget* to);

}  // namespace ui

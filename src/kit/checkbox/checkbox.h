#pragma once

#include <QString>
#include <functional>

#include "kit/interactive.h"
#include "kit/style/checkbox.h"

namespace kit::checkbox {

// The on/off control: a small box, "✓" when on, and a caption in one clickable row. It shows
// the value its owner gives it; a click only reports the opposite of that value to the
// change handler, and the owner stores it and calls set_checked.
class Checkbox : public Interactive {
  Q_OBJECT
 public:
  Checkbox(const QString& id, QString label, bool checked, QWidget* parent = nullptr,
           const style::CheckboxStyle& style = style::kCheckbox);

  Checkbox& on_change(std::function<void(bool)> fn);
  Checkbox& set_checked(bool checked);
  Checkbox& set_label(QString label);
  // Keeps the check box a focus stop even while disabled (a dialog lists it among its
  // fields); untracked, a disabled check box is no Tab stop.
  Checkbox& track_focus();
  Checkbox& disabled(bool on);

  bool checked() const { return checked_; }
  const QString& label() const { return label_; }

  bool clickable() const override { return static_cast<bool>(on_change_); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  A11y accessibility() const override;

 protected:
  void activate() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  const style::CheckboxStyle& s_;
  QString label_;
  bool checked_;
  std::function<void(bool)> on_change_;
};

}  // namespace kit::checkbox

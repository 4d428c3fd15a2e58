#pragma once

#include <QPointer>
#include <QWidget>

#include "kit/number_field/number_field.h"
#include "kit/style/number_field.h"
#include "kit/text_input/text_input_view.h"

namespace kit::number_field {

// A NumberField on screen: its input's box, exactly the field's width wide, then the unit
// suffix when there is one. Handles the four "number::" actions while focus is in the box;
// no stepper buttons, no wheel.
class NumberFieldView : public QWidget {
  Q_OBJECT
 public:
  // Adopts `field` when it has no parent.
  explicit NumberFieldView(NumberField* field, QWidget* parent = nullptr,
                           const style::NumberFieldStyle& style = style::kNumberField);

  NumberField* field() const { return field_; }
  text_input::TextInputView* input_view() const { return input_view_; }
  // Where the suffix is drawn; empty without a suffix.
  QRectF suffix_rect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont suffix_font() const;

  QPointer<NumberField> field_;
  const style::NumberFieldStyle& style_;
  text_input::TextInputView* input_view_ = nullptr;
};

}  // namespace kit::number_field

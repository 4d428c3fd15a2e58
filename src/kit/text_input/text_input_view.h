#pragma once

#include <QPointer>
#include <QWidget>

#include "kit/style/text_input.h"
#include "kit/text_input/text_input.h"

namespace kit::text_input {

// The painted single-line field of a TextInput: element id "input-{label}", key context
// "TextInput" (plus the input's context word), a tab stop. Keys reach the input through the
// ui dispatcher; typed and composed text through Qt's input-method events.
class TextInputView : public QWidget {
  Q_OBJECT
 public:
  // Adopts `input` when it has no parent.
  explicit TextInputView(TextInput* input, QWidget* parent = nullptr,
                         const style::TextInputStyle& style = style::kTextInput);

  TextInput* input() const { return input_; }
  // The family and size the text is shaped in.
  QFont text_font() const;
  // Where the line is painted, in this view's coordinates.
  QRectF element_bounds() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void register_actions();

  QPointer<TextInput> input_;
  const style::TextInputStyle& style_;
  // What assistive technology was last told.
  QString told_text_;
  int told_caret_ = 0;
};

// Text a key press types into a field: printable text without Ctrl or Meta held, else empty.
QString typed_text(const QKeyEvent& event);

}  // namespace kit::text_input

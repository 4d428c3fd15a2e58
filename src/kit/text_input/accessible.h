#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace kit::text_input {

class PlatformInput;

// Registers what text fields tell assistive technology: an editable text role (a password
// field when masked), the label as name, the placeholder as description, and the text as
// value and through the text interfaces, all left out when masked. Idempotent.
void install_accessibility();

// The text interfaces of a field, read and edited through its platform input in UTF-16
// offsets, which is where screen readers read a field's text. A field that hides its text
// offers neither.
class TextInterfaces : public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
 public:
  explicit TextInterfaces(QWidget* view) : view_(view) {}

  // This as the asked text interface, or null (another interface, or hidden text).
  void* text_interface(QAccessible::InterfaceType t);

  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override;
  void addSelection(int start, int end) override;
  void removeSelection(int index) override;
  void setSelection(int index, int start, int end) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start, int end) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override;

  void deleteText(int start, int end) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int start, int end, const QString& text) override;

 protected:
  // The field's input; null once it is gone.
  virtual PlatformInput* platform() const = 0;

 private:
  std::size_t clamp(int offset) const;

  QWidget* view_;
};

// Tells assistive technology what changed in `view`'s field since `text` and `caret` (the
// last told state, updated here): the text, then the caret. Nothing for hidden text.
void announce_changes(QWidget* view, const PlatformInput& input, QString& text, int& caret);
// The state announce_changes compares against, as it is now.
QString told_text(const PlatformInput& input);
int told_caret(const PlatformInput& input);

}  // namespace kit::text_input

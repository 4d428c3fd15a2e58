/*
 * Lets a screen reader read and edit a text field by turning Qt's accessibility calls into calls
 * on the field's PlatformInput. install_accessibility() gives Qt the factory, which wraps a
 * TextInputView in an AccessibleTextInput; that object answers name, description, value and state
 * itself and leaves text and selection to TextInterfaces. The input is fetched anew through
 * platform() whenever it is needed, since it may be gone by then. In the other direction,
 * announce_changes() compares the field with the caller's last told state and raises Qt events for
 * what differs.
 */
#include "kit/text_input/accessible.h"

#include <QAccessibleWidget>
#include <algorithm>

#include "kit/text_input/platform_input.h"
#include "kit/text_input/text_input_view.h"
#include "ui/qtext.h"

namespace kit::text_input {

// Asks for the full range, so there is no adjusted range to look at. Hidden text comes back empty,
// which makes TextInterfaces::text() empty for such a field too.
QString told_text(const PlatformInput& input) {
  if (input.hides_text()) return {};
  return ui::qtext(input.text_for_range(Utf16Range{0, input.text_length()}, nullptr));
}

// The caret is the moving end of the selection: for 2..6 it is 6, or 2 when the selection is
// reversed.
int told_caret(const PlatformInput& input) {
  bool reversed = false;
  const Utf16Range r = input.selected_text_range(&reversed);
  return int(reversed ? r.start : r.end);
}

void* TextInterfaces::text_interface(QAccessible::InterfaceType t) {
  PlatformInput* input = platform();
  if (!input || input->hides_text()) return nullptr;
  // Cast to the exact base before it becomes void*: the two interfaces are separate bases at
  // different addresses, and Qt casts the pointer straight back to the one it asked for.
  if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (t == QAccessible::EditableTextInterface) {
    return static_cast<QAccessibleEditableTextInterface*>(this);
  }
  return nullptr;
}

void TextInterfaces::selection(int index, int* start, int* end) const {
  *start = *end = 0;
  PlatformInput* input = platform();
  if (!input || index != 0) return;
  bool reversed = false;
  const Utf16Range r = input->selected_text_range(&reversed);
  if (r.start == r.end) return;
  *start = int(r.start);
  *end = int(r.end);
}

int TextInterfaces::selectionCount() const {
  PlatformInput* input = platform();
  if (!input) return 0;
  bool reversed = false;
  const Utf16Range r = input->selected_text_range(&reversed);
  return r.start == r.end ? 0 : 1;
}

// The field holds one selection, so adding one replaces the current one.
void TextInterfaces::addSelection(int start, int end) {
  setSelection(0, start, end);
}

// Collapses the selection onto the caret and leaves the text alone: 2..6, not reversed, becomes
// 6..6.
void TextInterfaces::removeSelection(int) {
  setCursorPosition(cursorPosition());
}

void TextInterfaces::setSelection(int, int start, int end) {
  if (PlatformInput* input = platform())
    input->set_selected_range(Utf16Range{clamp(start), clamp(end)});
}

int TextInterfaces::cursorPosition() const {
  PlatformInput* input = platform();
  return input ? told_caret(*input) : 0;
}

void TextInterfaces::setCursorPosition(int position) {
  if (PlatformInput* input = platform()) {
    input->set_selected_range(Utf16Range{clamp(position), clamp(position)});
  }
}

QString TextInterfaces::text(int start, int end) const {
  PlatformInput* input = platform();
  if (!input) return {};
  const QString all = told_text(*input);
  start = std::clamp(start, 0, int(all.size()));
  // Clamped against the already clamped start, so the length can't be negative: in "hello", 3..99
  // gives "lo" and 4..2 gives an empty string.
  end = std::clamp(end, start, int(all.size()));
  return all.mid(start, end - start);
}

int TextInterfaces::characterCount() const {
  PlatformInput* input = platform();
  return input ? int(input->text_length()) : 0;
}

QRect TextInterfaces::characterRect(int offset) const {
  PlatformInput* input = platform();
  if (!input) return {};
  const auto at = std::size_t(std::max(0, offset));
  // A one-unit range yields the character's box in view coordinates; Qt expects screen
  // coordinates, hence the mapping below.
  const auto r = input->bounds_for_range(Utf16Range{at, at + 1});
  if (!r) return {};
  return QRect(view_->mapToGlobal(r->topLeft().toPoint()), r->size().toSize());
}

int TextInterfaces::offsetAtPoint(const QPoint& point) const {
  PlatformInput* input = platform();
  if (!input) return -1;
  const auto at = input->character_index_for_point(QPointF(view_->mapFromGlobal(point)));
  return at ? int(*at) : -1;
}

QString TextInterfaces::attributes(int offset, int* start, int* end) const {
  *start = *end = offset;
  return {};
}

void TextInterfaces::deleteText(int start, int end) {
  replaceText(start, end, QString());
}

void TextInterfaces::insertText(int offset, const QString& text) {
  replaceText(offset, offset, text);
}

void TextInterfaces::replaceText(int start, int end, const QString& text) {
  if (PlatformInput* input = platform()) {
    // An end before start collapses into an insertion at start: 5..3 becomes 5..5, and then 4..4
    // if the text has 4 units.
    input->replace_text_in_range(Utf16Range{clamp(start), clamp(std::max(start, end))},
                                 to_utf8(text));
  }
}

std::size_t TextInterfaces::clamp(int offset) const {
  return std::size_t(std::clamp(offset, 0, characterCount()));
}

void announce_changes(QWidget* view, const PlatformInput& input, QString& text, int& caret) {
  if (input.hides_text()) return;
  const QString now = told_text(input);
  const int now_caret = told_caret(input);
  if (now != text) {
    // Built before `text` is overwritten, because it carries the old value. The change is told as
    // the whole old text giving way to the whole new text at position 0, so no difference is
    // computed.
    QAccessibleTextUpdateEvent event(view, 0, text, now);
    text = now;
    QAccessible::updateAccessibility(&event);
    QAccessibleValueChangeEvent value(view, now);
    QAccessible::updateAccessibility(&value);
  }
  if (now_caret != caret) {
    caret = now_caret;
    QAccessibleTextCursorEvent event(view, now_caret);
    QAccessible::updateAccessibility(&event);
  }
}

namespace {

class AccessibleTextInput : public QAccessibleWidget, public TextInterfaces {
 public:
  explicit AccessibleTextInput(TextInputView* view)
      : QAccessibleWidget(view, QAccessible::EditableText), TextInterfaces(view), view_(view) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The text interfaces go first; a null answer, as for a masked field, falls through to what
    // the base class offers.
    if (void* text = text_interface(t)) return text;
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    TextInput* input = view_->input();
    if (!input) return QAccessibleWidget::text(t);
    switch (t) {
      case QAccessible::Name:
        return ui::qtext(input->label());
      case QAccessible::Description:
        return ui::qtext(input->placeholder());
      case QAccessible::Value:
        return input->masked() ? QString() : ui::qtext(input->text());
      default:
        return QAccessibleWidget::text(t);
    }
  }
  using TextInterfaces::text;

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.focusable = true;
    if (TextInput* input = view_->input()) {
      s.passwordEdit = input->masked();
      s.invalid = input->invalid();
    }
    return s;
  }

 protected:
  PlatformInput* platform() const override { return view_->input(); }

 private:
  TextInputView* view_;
};

// The class name match is what makes the static_cast valid. A null return tells Qt to look
// elsewhere for an interface; a returned object belongs to Qt.
QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(TextInputView::staticMetaObject.className()) &&
      object->isWidgetType()) {
    return new AccessibleTextInput(static_cast<TextInputView*>(object));
  }
  return nullptr;
}

}  // namespace

void install_accessibility() {
  // The static's initializer runs once however often this is called, so the factory is installed a
  // single time; the comma expression merely supplies a value to store.
  static const bool installed = (QAccessible::installFactory(factory), true);
  (void)installed;
}

}  // namespace kit::text_input

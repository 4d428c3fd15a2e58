#include "kit/text_input/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>

#include "kit/text_input/text_input_view.h"
#include "ui/qtext.h"

namespace kit::text_input {

namespace {

// A field publishes its text through the text interfaces, which is where screen readers read
// and edit it; a masked field publishes neither.
class AccessibleTextInput : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit AccessibleTextInput(TextInputView* view)
      : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    TextInput* input = view_->input();
    if (input && !input->masked()) {
      if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
      if (t == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
      }
    }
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

  // Text interface, in UTF-16 offsets as the platform counts.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    TextInput* input = view_->input();
    if (!input || index != 0) return;
    bool reversed = false;
    const Utf16Range r = input->selected_text_range(&reversed);
    if (r.start == r.end) return;
    *start = int(r.start);
    *end = int(r.end);
  }
  int selectionCount() const override {
    TextInput* input = view_->input();
    return input && !input->selected_range().empty() ? 1 : 0;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  void setSelection(int, int start, int end) override {
    if (TextInput* input = view_->input()) {
      input->set_selected_range(Utf16Range{clamp(start), clamp(end)});
    }
  }
  int cursorPosition() const override {
    TextInput* input = view_->input();
    return input ? int(to_utf16(input->text(), input->caret())) : 0;
  }
  void setCursorPosition(int position) override {
    if (TextInput* input = view_->input()) {
      input->set_selected_range(Utf16Range{clamp(position), clamp(position)});
    }
  }
  QString text(int start, int end) const override {
    const QString all = whole();
    start = std::clamp(start, 0, int(all.size()));
    end = std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return int(whole().size()); }
  QRect characterRect(int offset) const override {
    TextInput* input = view_->input();
    if (!input) return {};
    const auto at = std::size_t(std::max(0, offset));
    const auto r = input->bounds_for_range(Utf16Range{at, at + 1});
    if (!r) return {};
    return QRect(view_->mapToGlobal(r->topLeft().toPoint()), r->size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    TextInput* input = view_->input();
    if (!input) return -1;
    const auto at = input->character_index_for_point(view_->mapFromGlobal(point));
    return at ? int(*at) : -1;
  }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // Editable text interface.
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    if (TextInput* input = view_->input()) {
      input->replace_text_in_range(Utf16Range{clamp(start), clamp(std::max(start, end))},
                                   to_utf8(text));
    }
  }

 private:
  QString whole() const {
    TextInput* input = view_->input();
    return input ? ui::qtext(input->text()) : QString();
  }
  std::size_t clamp(int offset) const {
    return std::size_t(std::clamp(offset, 0, characterCount()));
  }

  TextInputView* view_;
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(TextInputView::staticMetaObject.className()) &&
      object->isWidgetType()) {
    return new AccessibleTextInput(static_cast<TextInputView*>(object));
  }
  return nullptr;
}

}  // namespace

void install_accessibility() {
  static const bool installed = (QAccessible::installFactory(factory), true);
  (void)installed;
}

void announce_changes(QWidget* view, const TextInput& input, QString& text, int& caret) {
  if (input.masked()) return;
  const QString now = ui::qtext(input.text());
  const int now_caret = int(to_utf16(input.text(), input.caret()));
  if (now != text) {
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

}  // namespace kit::text_input

#include "kit/text_input/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "kit/text_input/text_input_view.h"
#include "ui/qtext.h"

namespace kit::text_input {

namespace {

class AccessibleTextInput : public QAccessibleWidget {
 public:
  explicit AccessibleTextInput(TextInputView* view)
      : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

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

 private:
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

}  // namespace kit::text_input

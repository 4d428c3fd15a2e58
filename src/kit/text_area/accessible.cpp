/*
 * Presents a TextAreaView to the platform's accessibility layer as editable text. An installed
 * factory builds one interface object per request for a view. That object copies nothing: it asks
 * the view for its TextArea at each query, and turns to QAccessibleWidget when there is no area or
 * the question is a general one.
 */
#include <QAccessible>
#include <QAccessibleWidget>

#include "kit/text_area/text_area_view.h"
#include "kit/text_input/accessible.h"
#include "ui/qtext.h"

namespace kit::text_area {

namespace {

class AccessibleTextArea : public QAccessibleWidget, public text_input::TextInterfaces {
 public:
  explicit AccessibleTextArea(TextAreaView* view)
      : QAccessibleWidget(view, QAccessible::EditableText), TextInterfaces(view), view_(view) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The text interfaces get the first say; a type they don't answer goes on to the widget base.
    if (void* text = text_interface(t)) return text;
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    TextArea* area = view_->area();
    if (!area) return QAccessibleWidget::text(t);
    switch (t) {
      case QAccessible::Name:
        return ui::qtext(area->label());
      case QAccessible::Description:
        return ui::qtext(area->placeholder());
      case QAccessible::Value:
        return ui::qtext(area->text());
      default:
        return QAccessibleWidget::text(t);
    }
  }
  using TextInterfaces::text;

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.focusable = true;
    s.multiLine = true;
    if (TextArea* area = view_->area()) s.invalid = area->invalid();
    return s;
  }

 protected:
  text_input::PlatformInput* platform() const override { return view_->area(); }

 private:
  TextAreaView* view_;
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(TextAreaView::staticMetaObject.className()) &&
      object->isWidgetType()) {
    // The class name and widget checks above must both pass first, since static_cast verifies
    // nothing itself.
    return new AccessibleTextArea(static_cast<TextAreaView*>(object));
  }
  return nullptr;
}

}  // namespace

void install_accessibility() {
  // A function-local static is initialised once, so later calls don't register the factory again.
  static const bool installed = (QAccessible::installFactory(factory), true);
  (void)installed;
}

}  // namespace kit::text_area

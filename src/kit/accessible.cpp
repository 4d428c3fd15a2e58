#include "kit/accessible.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace kit {

namespace {

class KitAccessible : public QAccessibleWidget {
 public:
  KitAccessible(QWidget* widget, const AccessibleSource* source)
      : QAccessibleWidget(widget, source->accessibility().role), source_(source) {}

  QAccessible::Role role() const override { return source_->accessibility().role; }

  QString text(QAccessible::Text t) const override {
    const A11y a = source_->accessibility();
    switch (t) {
      case QAccessible::Name:
        return a.name;
      case QAccessible::Value:
        return a.value;
      case QAccessible::Description:
        return a.description;
      case QAccessible::Accelerator:
        return a.shortcut;
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const A11y a = source_->accessibility();
    s.checkable = a.checkable;
    s.checked = a.checked;
    s.expandable = a.expandable;
    s.expanded = a.expanded;
    s.collapsed = a.expandable && !a.expanded;
    s.selectable = a.selectable;
    s.selected = a.selected;
    if (a.disabled) s.disabled = true;
    return s;
  }

 private:
  const AccessibleSource* source_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  auto* source = dynamic_cast<const AccessibleSource*>(widget);
  if (!source) return nullptr;
  return new KitAccessible(widget, source);
}

}  // namespace

void install_accessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(factory); });
}

}  // namespace kit

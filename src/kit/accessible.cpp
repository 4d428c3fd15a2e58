/*
 * Connects kit widgets to Qt's accessibility layer. Qt calls the factory with an object, and a
 * widget that also implements AccessibleSource gets a KitAccessible. That adapter keeps no copy of
 * the widget's data: its answers on role, text, state and actions come from a fresh
 * accessibility() call, so a widget only has to send change events. Whatever the source doesn't
 * cover goes to QAccessibleWidget.
 */
#include "kit/accessible.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>
#include <mutex>

namespace kit {

namespace {

class KitAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  KitAccessible(QWidget* widget, AccessibleSource* source)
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
    // These two flags are only ever added: a false value in the source leaves what the widget
    // itself reports.
    if (a.focused) s.focused = true;
    if (a.disabled) s.disabled = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface && source_->accessibility().value_as_text) {
      // The cast matters because the result is a void pointer: it must point to the text interface
      // part of this object, which lies at another address than the first base.
      return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (source_->accessible_pressable() && !source_->accessibility().disabled) {
      names.prepend(pressAction());
    }
    return names;
  }

  void doAction(const QString& action) override {
    // Asking actionNames again keeps the press from reaching a source that is disabled or not
    // pressable, even when a client kept an older list.
    if (action == pressAction() && actionNames().contains(action)) {
      source_->accessible_press();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) {
      const QString shortcut = source_->accessibility().shortcut;
      if (!shortcut.isEmpty()) return {shortcut};
    }
    return QAccessibleWidget::keyBindingsForAction(action);
  }

  // Read-only text: the published value.
  QString value_text() const { return source_->accessibility().value; }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString v = value_text();
    start = std::clamp(start, 0, int(v.size()));
    // The end is clamped with the already clamped start as its lower bound, so the length can't be
    // negative. For "abc", 2 to 10 gives "c" and 2 to 1 gives an empty text.
    end = std::clamp(end, start, int(v.size()));
    return v.mid(start, end - start);
  }
  int characterCount() const override { return int(value_text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  // Not owned: it is the widget itself seen through its other base class.
  AccessibleSource* source_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  // AccessibleSource is not a QWidget, so only a dynamic cast can cross from one base to the
  // other. A null result lets Qt try its other factories.
  auto* source = dynamic_cast<AccessibleSource*>(widget);
  if (!source) return nullptr;
  return new KitAccessible(widget, source);
}

}  // namespace

void install_accessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(factory); });
}

void announce_name(QObject* object) {
  QAccessibleEvent event(object, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace kit

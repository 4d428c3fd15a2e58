#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <vector>

// Qt hands events to an update handler only while a platform bridge is active, which the
// offscreen platform's generic bridge never is by itself; it is switched on here as a screen
// reader's arrival would. Qt's own accessibility tests do the same through its private API,
// whose headers this system does not install: the few declarations needed stand in for them.
class QPlatformAccessibility {
 public:
  void setActive(bool active);
};
class QPlatformIntegration {
 public:
  // The generic bridge, which the offscreen platform keeps.
  QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
 public:
  static QPlatformIntegration* platform_integration;
};

namespace a11y_events_detail {
inline void activate() {
  if (QAccessible::isActive()) return;
  const QPlatformIntegration* integration = QGuiApplicationPrivate::platform_integration;
  if (!integration) return;
  if (QPlatformAccessibility* bridge = integration->accessibility()) bridge->setActive(true);
}
}  // namespace a11y_events_detail

// Records what the program tells assistive technology while it lives: every accessibility
// event Qt would hand to the platform, with the object it concerns. One at a time.
class A11yEvents {
 public:
  struct Seen {
    QPointer<QObject> object;
    QAccessible::Event type;
    int child = -1;
    QString text;  // the new text of a text update, the value of a value change
    QString name;  // the accessible name of what it concerns, as it was then
  };

  A11yEvents() {
    current() = this;
    previous_ = QAccessible::installUpdateHandler(&A11yEvents::handle);
    a11y_events_detail::activate();
  }
  ~A11yEvents() {
    QAccessible::installUpdateHandler(previous_);
    current() = nullptr;
  }
  A11yEvents(const A11yEvents&) = delete;
  A11yEvents& operator=(const A11yEvents&) = delete;

  int count(const QObject* object, QAccessible::Event type) const {
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const Seen& s) { return s.object == object && s.type == type; }));
  }
  // The last event of `type` about `object`, or null.
  const Seen* last(const QObject* object, QAccessible::Event type) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->object == object && it->type == type) return &*it;
    }
    return nullptr;
  }
  void clear() { seen.clear(); }

  std::vector<Seen> seen;

 private:
  static A11yEvents*& current() {
    static A11yEvents* events = nullptr;
    return events;
  }
  static void handle(QAccessibleEvent* event) {
    A11yEvents* self = current();
    if (!self) return;
    Seen s{event->object(), event->type(), event->child(), {}, {}};
    if (QAccessibleInterface* about = event->accessibleInterface()) {
      s.name = about->text(QAccessible::Name);
    }
    if (event->type() == QAccessible::TextUpdated) {
      s.text = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
    } else if (event->type() == QAccessible::ValueChanged) {
      s.text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    }
    self->seen.push_back(std::move(s));
  }

  QAccessible::UpdateHandler previous_ = nullptr;
};

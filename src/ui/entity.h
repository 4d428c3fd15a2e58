#pragma once

#include <QObject>

namespace ui {

// Owns one piece of application state. Views connect to changed() and repaint; typed
// events are further signals of the subclass, connected queued so that an event arrives
// after the update that caused it.
class Entity : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Marks the state changed; observers are told once per call.
  void notify() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();
};

}  // namespace ui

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
  void notify() {
    Q_EMIT changed();
    if (this != any()) Q_EMIT any()->changed();
  }

  // Changes after every notify() of any entity, once that entity's observers have run: for a
  // view that keeps a picture of what other views drew.
  static Entity* any() {
    // Never deleted: entities may notify while static objects go at exit.
    static Entity* const all = new Entity;
    return all;
  }

 Q_SIGNALS:
  void changed();
};

}  // namespace ui

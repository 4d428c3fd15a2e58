#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/entity.h"

namespace ui {

// A typed event stream of an entity or widget. Delivery is queued: a subscriber's callback
// runs from the event loop after the update that published the event has finished, and
// only while the subscriber object lives.
//
//   ui::Events<TableEvent> events;                       // member of the emitter
//   events.subscribe(this, [this](const TableEvent& e) { ... });
//   events.publish(TableEvent::Activate{});
template <typename T>
class Events {
 public:
  using Callback = std::function<void(const T&)>;

  // `receiver` lives on the UI thread; its death ends the subscription.
  void subscribe(QObject* receiver, Callback callback) {
    subscribers_.push_back({receiver, std::make_shared<Callback>(std::move(callback))});
  }
  void unsubscribe(QObject* receiver) {
    std::erase_if(subscribers_,
                  [&](const Subscriber& s) { return !s.receiver || s.receiver == receiver; });
  }
  std::size_t subscriber_count() const { return subscribers_.size(); }

  void publish(const T& event) {
    std::erase_if(subscribers_, [](const Subscriber& s) { return !s.receiver; });
    for (const auto& s : subscribers_) {
      QMetaObject::invokeMethod(
          s.receiver.data(), [callback = s.callback, event] { (*callback)(event); },
          Qt::QueuedConnection);
    }
  }

 private:
  struct Subscriber {
    QPointer<QObject> receiver;
    std::shared_ptr<Callback> callback;
  };
  std::vector<Subscriber> subscribers_;
};

// Observes an entity: `fn` runs on every notify() while `receiver` lives (views repaint here).
template <typename F>
QMetaObject::Connection observe(Entity* entity, QObject* receiver, F fn) {
  return QObject::connect(entity, &Entity::changed, receiver, std::move(fn));
}

// Runs `fn` with the object behind a weak handle; an update through a dead handle is a
// no-op. Returns whether the object was alive.
template <typename T, typename F>
bool update(const QPointer<T>& handle, F&& fn) {
  if (!handle) return false;
  std::forward<F>(fn)(*handle);
  return true;
}

}  // namespace ui

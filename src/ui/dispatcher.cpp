#include "ui/dispatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "ui/keymap.h"

namespace ui {

namespace {
Dispatcher* g_dispatcher = nullptr;

// Asked the way Qt asks before a shortcut: a focused control that accepts the override takes
// the key for itself (a button, check box or drop-down pressed by Enter or Space).
bool claimed_by(QWidget* target, const QKeyEvent& key) {
  QKeyEvent query(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.nativeScanCode(),
                  key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                  key.count());
  query.ignore();
  QCoreApplication::sendEvent(target, &query);
  return query.isAccepted();
}
}  // namespace

Dispatcher::Dispatcher(QObject* parent) : QObject(parent) {}

Dispatcher& Dispatcher::install() {
  if (!g_dispatcher) {
    auto* app = QCoreApplication::instance();
    g_dispatcher = new Dispatcher(app);
    QObject::connect(g_dispatcher, &QObject::destroyed, [] { g_dispatcher = nullptr; });
    app->installEventFilter(g_dispatcher);
  }
  return *g_dispatcher;
}

Dispatcher* Dispatcher::instance() {
  return g_dispatcher;
}

void Dispatcher::set_keyboard_modality(bool keyboard) {
  if (keyboard_ == keyboard) return;
  keyboard_ = keyboard;
  // Focus rings appear or vanish without a focus change.
  if (auto* focused = QApplication::focusWidget()) focused->update();
  Q_EMIT modality_changed();
}

bool Dispatcher::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (watched->isWidgetType()) return handle_key(static_cast<QWidget*>(watched), event);
      break;
    case QEvent::KeyRelease:
      // The press is over; its address may be reused by the next one.
      passed_event_ = nullptr;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
      if (watched->isWidgetType()) set_keyboard_modality(false);
      break;
    default:
      break;
  }
  return false;
}

bool Dispatcher::handle_key(QWidget* target, QEvent* event) {
  // Qt re-sends an ignored press to each parent; resolve it only at the first receiver.
  if (event == passed_event_ && passed_target_ && target != passed_target_ &&
      target->isAncestorOf(passed_target_)) {
    return false;
  }
  set_keyboard_modality(true);
  auto* key = static_cast<QKeyEvent*>(event);
  QPointer<QWidget> guard(target);
  // A key the focused control claims is left to the bindings of its own context.
  const bool own_only = claimed_by(target, *key);
  if (!guard) return true;
  for (const Action& action : Keymap::instance().resolve(*key, target, own_only)) {
    if (!guard) break;
    if (dispatch(guard, action)) {
      passed_event_ = nullptr;
      return true;
    }
  }
  passed_event_ = event;
  passed_target_ = guard;
  return false;
}

}  // namespace ui

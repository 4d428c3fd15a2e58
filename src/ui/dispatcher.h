#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

// The one application event filter for keys. A key press is resolved against the Keymap on
// the context path of the widget receiving it; the candidates are offered best first, each
// along the focus chain (nearest widget first) and then to the global handlers, until one
// is handled. A handled press is consumed; an unmatched one reaches the widget as usual (so
// "?" types a question mark in a field). A press the focused widget claims (it accepts the
// ShortcutOverride event, as a button does for Enter and Space) is offered only to the bindings
// of its own context. No QShortcut is used for bound actions.
//
// It also tracks the input modality for focus-visible styling: focus shown after keyboard
// use, not after a pointer press.
class Dispatcher : public QObject {
  Q_OBJECT
 public:
  // Installs the filter on the running application once; later calls return the same one.
  static Dispatcher& install();
  static Dispatcher* instance();

  // True after a key press, false after a mouse press or touch.
  bool keyboard_modality() const { return keyboard_; }
  void set_keyboard_modality(bool keyboard);

 Q_SIGNALS:
  // The modality flipped: a widget whose focus mark another widget draws follows it.
  void modality_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Dispatcher(QObject* parent);
  bool handle_key(QWidget* target, QEvent* event);

  bool keyboard_ = false;
  // The press being propagated to parents after no binding took it: not resolved again.
  const QEvent* passed_event_ = nullptr;
  QPointer<QWidget> passed_target_;
};

}  // namespace ui

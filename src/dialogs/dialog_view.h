#pragma once

#include <QString>

#include "dialogs/form.h"
#include "kit/modal/modal.h"
#include "ui/events.h"

namespace dialogs {

// A dialog of the main window: the kit's frame over the whole dialog layer. It asks to be
// closed by publishing DialogEvent and closing its widget, which the layer takes as the
// dialog closing; Escape and the frame's close button do the same.
class DialogView : public kit::modal::Modal {
  Q_OBJECT
 public:
  DialogView(const QString& id, QString title, float width, QWidget* layer);

  ui::Events<DialogEvent>& events() { return events_; }
  // Publishes DialogEvent once and closes the widget.
  void close_dialog();
  bool closed() const { return closed_; }

 private:
  ui::Events<DialogEvent> events_;
  bool closed_ = false;
};

}  // namespace dialogs

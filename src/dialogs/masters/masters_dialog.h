#pragma once

#include <QPointer>

#include "dialogs/form.h"
#include "kit/modal/modal.h"
#include "ui/events.h"

namespace kit::button {
class Button;
}
namespace panels::masters_picker {
class MastersPicker;
}
namespace state::browser {
class Browser;
}

namespace dialogs::masters {

// "Master servers": a picker of its own in which each master can also be fetched at once and
// copied into Favorites. Every change is saved as it is made, so the dialog only closes.
class MastersDialog : public kit::modal::Modal {
  Q_OBJECT
 public:
  MastersDialog(state::browser::Browser* browser, QWidget* layer);

  panels::masters_picker::MastersPicker* picker() const { return picker_; }
  kit::button::Button* close_button() const { return close_; }
  ui::Events<DialogEvent>& events() { return events_; }

 private:
  void close_dialog();
  void refresh_fields();

  panels::masters_picker::MastersPicker* picker_;
  kit::button::Button* close_;
  bool closed_ = false;
  ui::Events<DialogEvent> events_;
};

// Builds the dialog in the layer and puts the focus in the picker's search field.
QWidget* open_masters(QWidget* layer, state::browser::Browser* browser);

}  // namespace dialogs::masters

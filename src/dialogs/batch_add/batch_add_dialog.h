#pragma once

#include <QColor>
#include <QPointer>
#include <cstddef>
#include <optional>
#include <string>

#include "dialogs/dialog_view.h"

namespace kit::button {
class Button;
}
namespace kit::select {
class Select;
}
namespace kit::text_area {
class TextArea;
}
namespace kit::text_input {
class TextInput;
}
namespace state::browser {
class Browser;
}

namespace dialogs::batch_add {

// Adds many pasted servers (addresses, Steam connect links, console connect commands) to
// the favourites in one step; lines that do not parse stay in the box for correction.
class BatchAddDialog : public DialogView {
  Q_OBJECT
 public:
  // Builds the dialog over `layer` and focuses the box.
  BatchAddDialog(state::browser::Browser* browser, QWidget* layer);

  void submit();
  // Non-blank lines of the box (comment lines count too).
  std::size_t line_count() const;

  const std::optional<std::string>& status() const { return status_; }
  const QColor& status_colour() const { return status_colour_; }
  kit::text_area::TextArea* addresses() const { return addresses_; }
  kit::select::Select* engine() const { return engine_; }
  kit::text_input::TextInput* group() const { return group_; }
  QWidget* status_element() const { return status_element_; }
  kit::button::Button* submit_button() const { return submit_; }

 private:
  void on_box(int event);
  void redraw();

  QPointer<state::browser::Browser> browser_;
  kit::text_area::TextArea* addresses_ = nullptr;
  kit::select::Select* engine_ = nullptr;
  kit::text_input::TextInput* group_ = nullptr;
  QWidget* status_element_ = nullptr;
  kit::button::Button* close_ = nullptr;
  kit::button::Button* submit_ = nullptr;
  std::optional<std::string> status_;
  QColor status_colour_;
  bool skip_change_ = false;
};

// "1 line", "1,200 lines".
std::string line_count_text(std::size_t count);

}  // namespace dialogs::batch_add

#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "dialogs/dialog_view.h"

namespace kit::button {
class Button;
}
namespace kit::select {
class Select;
}
namespace kit::text_input {
class TextInput;
}
namespace state::browser {
class Browser;
}

namespace dialogs::add_server {

// Adds one server at a time to the favourites and stays open, so that several can be
// entered one after another; group and engine stay for the next one.
class AddServerDialog : public DialogView {
  Q_OBJECT
 public:
  // Builds the dialog over `layer` and focuses the address field.
  AddServerDialog(state::browser::Browser* browser, QWidget* layer);

  void submit();

  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& added() const { return added_; }
  kit::text_input::TextInput* address() const { return address_; }
  kit::text_input::TextInput* alias() const { return alias_; }
  kit::text_input::TextInput* group() const { return group_; }
  kit::select::Select* engine() const { return engine_; }
  QWidget* status() const { return status_; }
  kit::button::Button* submit_button() const { return submit_; }

 private:
  void on_input(int event);
  void redraw();

  QPointer<state::browser::Browser> browser_;
  kit::text_input::TextInput* address_ = nullptr;
  kit::select::Select* engine_ = nullptr;
  kit::text_input::TextInput* alias_ = nullptr;
  kit::text_input::TextInput* group_ = nullptr;
  QWidget* status_ = nullptr;
  kit::button::Button* submit_ = nullptr;
  std::optional<std::string> error_;
  std::optional<std::string> added_;
  // The error is a failed save, not the address: the field keeps its border clear.
  bool save_failed_ = false;
};

// The group field's placeholder: "optional", or "optional, e.g. {}" with the first group.
std::string group_placeholder(state::browser::Browser& browser);

}  // namespace dialogs::add_server

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialogs/dialog_view.h"

namespace dialogs::help {

// One line of the help: the keystroke labels joined by " / " and the description.
struct HelpRow {
  std::string keys;
  std::string description;
};

// The rows of one section: the keyboard table then the mouse rows, one per distinct
// description, in table order, each with every keystroke that has that description.
std::vector<HelpRow> section_rows(std::string_view section);

// The keyboard shortcut help: the "Global" and "Server list" sections side by side.
class HelpDialog : public DialogView {
  Q_OBJECT
 public:
  explicit HelpDialog(QWidget* layer);

  QWidget* content() const { return content_; }

 private:
  QWidget* content_ = nullptr;
};

}  // namespace dialogs::help

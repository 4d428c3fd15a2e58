#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/a2s/types.h"
#include "dialogs/dialog_view.h"

namespace kit::button {
class Button;
}
namespace kit::checkbox {
class Checkbox;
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

namespace dialogs::edit_server {

inline constexpr std::size_t kMaxChips = 8;

// Edits one favourite's alias, group and notes; a changed group can be renamed (or removed)
// on every server of the old group at once. Address and engine are shown, not edited.
class EditServerDialog : public DialogView {
  Q_OBJECT
 public:
  // Whether `id` is a favourite that is not a demo row.
  static bool can_edit(state::browser::Browser& browser, std::string_view id);

  // Builds the dialog over `layer` for a row that can_edit accepted; focuses the alias.
  EditServerDialog(state::browser::Browser* browser, std::string id, QWidget* layer);

  void save();
  // Group chips: the groups at opening, without the one the field holds, at most eight.
  std::vector<std::string> suggestions() const;
  // (old group, number of other servers in it) while a changed group can move them too.
  std::optional<std::pair<std::string, std::uint64_t>> rename_offer() const;

  const std::string& title_text() const { return title_; }
  kit::text_input::TextInput* alias() const { return alias_; }
  kit::text_input::TextInput* group() const { return group_; }
  kit::text_area::TextArea* notes() const { return notes_; }
  kit::button::Button* clear_button() const { return clear_; }
  kit::button::Button* chip(std::size_t i) const { return chips_[i]; }
  kit::checkbox::Checkbox* rename_box() const { return rename_; }
  QWidget* status() const { return status_; }
  bool rename_all() const { return rename_all_; }

 private:
  QWidget* build_header();
  QWidget* build_group_row();
  void redraw();

  QPointer<state::browser::Browser> browser_;
  std::string id_;
  std::string address_;
  std::string title_;
  qlm_core::a2s::Engine engine_ = qlm_core::a2s::Engine::GoldSrc;
  std::optional<std::string> old_group_;
  std::vector<std::pair<std::string, std::uint64_t>> groups_;
  kit::text_input::TextInput* alias_ = nullptr;
  kit::text_input::TextInput* group_ = nullptr;
  kit::text_area::TextArea* notes_ = nullptr;
  kit::button::Button* clear_ = nullptr;
  QWidget* chip_row_ = nullptr;
  std::array<kit::button::Button*, kMaxChips> chips_{};
  QWidget* rename_row_ = nullptr;
  kit::checkbox::Checkbox* rename_ = nullptr;
  QWidget* notes_view_ = nullptr;
  kit::button::Button* cancel_ = nullptr;
  kit::button::Button* save_ = nullptr;
  QWidget* status_ = nullptr;
  bool rename_all_ = false;
};

}  // namespace dialogs::edit_server

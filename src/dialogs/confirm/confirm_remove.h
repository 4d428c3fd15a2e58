#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_view.h"

namespace kit::button {
class Button;
}
namespace state::servers {
class ServerListState;
}

namespace dialogs::confirm {

// The title, message and button texts for removing `count` servers; `name` is used when
// exactly one is removed.
struct RemoveTexts {
  std::string title;
  std::string message;
  std::string button;
};
RemoveTexts remove_texts(std::size_t count, const std::string& name);

// Asks before servers leave the favourites. Cancel has the focus, so Enter right away
// keeps them; their history stays in history.sqlite.
class ConfirmRemove : public DialogView {
  Q_OBJECT
 public:
  ConfirmRemove(state::servers::ServerListState* list, std::vector<std::string> ids,
                QWidget* layer);

  void confirm();

  const std::vector<std::string>& ids() const { return ids_; }
  const std::optional<std::string>& name() const { return name_; }
  kit::button::Button* cancel_button() const { return cancel_; }
  kit::button::Button* remove_button() const { return remove_; }
  QWidget* message() const { return message_; }
  QWidget* status() const { return status_; }

 private:
  QPointer<state::servers::ServerListState> list_;
  std::vector<std::string> ids_;
  std::optional<std::string> name_;
  QWidget* message_ = nullptr;
  QWidget* status_ = nullptr;
  kit::button::Button* cancel_ = nullptr;
  kit::button::Button* remove_ = nullptr;
};

}  // namespace dialogs::confirm

#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "panels/line_tab/line_tab.h"
#include "state/rcon/complete/complete.h"

class QHBoxLayout;

namespace state::rcon {
struct Session;
}

namespace panels::console {

class Dot;

// The RCON tab: it follows the server list's selection and offers, for that server, the
// password field, Remember, Connect / Disconnect with the status dot, the session's lines in a
// LineList, and a command input with history (Up/Down), Tab completion and suggestions. All
// connection state lives in the RCON state; the panel holds only what is on screen.
class ConsolePanel : public line_tab::LineTab {
  Q_OBJECT
 public:
  explicit ConsolePanel(state::browser::Browser* browser, QWidget* parent = nullptr);
  ~ConsolePanel() override;

  // Lines of the shown server's session.
  std::size_t line_count() const override;
  std::uint64_t line_id(std::size_t index) const override;
  QString line_text(std::size_t index) const override;
  void paint_line(QPainter& painter, std::size_t index, const QRectF& content) const override;

  // Logs in to the shown server with the typed password and the session's Remember flag.
  void login();
  void update_hint();
  void refresh_suggestions();
  void send();
  void browse_history(bool older);
  void complete();
  // The selected lines, or all of them without a selection.
  void copy();
  void clear();
  // The empty state's Connect: without a password the focus goes to the password field.
  void connect_from_empty();
  // Moves the keyboard focus into the command input.
  void focus_command();

  const std::vector<QString>& suggestions() const { return suggestions_; }
  const state::rcon::complete::History& history() const { return history_; }
  kit::text_input::TextInput* password_input() const { return password_; }
  kit::text_input::TextInput* command_input() const { return command_; }

 private:
  const state::rcon::Session* session() const;
  void build();
  void render() override;
  void server_changed() override;
  void rcon_changed() override;
  void render_suggestions();

  kit::text_input::TextInput* password_ = nullptr;
  kit::text_input::TextInput* command_ = nullptr;
  state::rcon::complete::History history_;
  state::rcon::complete::Completer completer_;
  std::vector<QString> suggestions_;

  kit::checkbox::Checkbox* remember_ = nullptr;
  kit::button::Button* connect_ = nullptr;
  Dot* dot_ = nullptr;
  kit::label::Label* status_ = nullptr;
  kit::button::Button* copy_ = nullptr;
  kit::button::Button* clear_ = nullptr;
  kit::empty_state::EmptyState* demo_ = nullptr;
  kit::empty_state::EmptyState* off_ = nullptr;
  kit::empty_state::EmptyState* connecting_ = nullptr;
  kit::empty_state::EmptyState* ready_ = nullptr;
  kit::button::Button* empty_connect_ = nullptr;
  QWidget* suggestion_row_ = nullptr;
  QHBoxLayout* suggestion_layout_ = nullptr;
  kit::label::Label* prompt_ = nullptr;
  kit::button::Button* send_ = nullptr;
};

}  // namespace panels::console

#pragma once

#include <QFont>
#include <memory>

#include "panels/line_tab/line_tab.h"
#include "state/logs/types.h"
#include "state/rcon/complete/complete.h"

namespace state::logs {
class LogsState;
}

namespace panels::chat {

// What the Chat tab's frame depends on besides its lines; a change redraws the tab.
struct ViewState {
  bool hidden = false;  // the selected row is hidden by the list's filters
  state::logs::ListenerState listener = state::logs::ListenerState::Off;
  bool log_fed = false;  // the shown server's log reaches the listener
  bool operator==(const ViewState&) const = default;
};

// The Chat tab: the chat lines the log listener took from the selected server's log, in a
// LineList, and a composer that sends say / say_team over the server's RCON session, with
// a 190-byte cap and its counter, and input history. Without lines it says what is missing
// (the listener, Get log, RCON) and offers the button that fixes it.
class ChatPanel : public line_tab::LineTab {
  Q_OBJECT
 public:
  ChatPanel(state::browser::Browser* browser, std::shared_ptr<state::logs::LogsState> logs,
            QWidget* parent = nullptr);
  ~ChatPanel() override;

  std::size_t line_count() const override;
  std::uint64_t line_id(std::size_t index) const override;
  QString line_text(std::size_t index) const override;
  void paint_line(QPainter& painter, std::size_t index, const QRectF& content) const override;

  ViewState view_state() const;
  void send();
  void step_history(bool older);
  // Moves the keyboard focus into the message field.
  void focus_input();

  const state::rcon::complete::History& history() const { return history_; }
  bool team() const { return team_; }
  kit::text_input::TextInput* input() const { return input_; }

 private:
  void build();
  void render() override;
  void browser_changed() override;
  // Redraws when what the frame depends on changed.
  void view_changed();
  void typed();
  bool source() const;
  const state::logs::Kept<state::logs::ChatLine>* kept() const;

  std::shared_ptr<state::logs::LogsState> logs_;
  kit::text_input::TextInput* input_ = nullptr;
  state::rcon::complete::History history_;
  bool team_ = false;
  ViewState view_;
  QFont time_font_;
  QFont bold_font_;
  QFont text_font_;

  console::Bar* notice_ = nullptr;
  kit::empty_state::EmptyState* off_ = nullptr;
  kit::empty_state::EmptyState* starting_ = nullptr;
  kit::empty_state::EmptyState* waiting_ = nullptr;
  kit::empty_state::EmptyState* none_ = nullptr;
  QWidget* composer_ = nullptr;
  kit::label::Label* command_ = nullptr;
  kit::label::Label* counter_ = nullptr;
  kit::checkbox::Checkbox* team_box_ = nullptr;
  kit::button::Button* send_ = nullptr;
  QWidget* offline_ = nullptr;
  kit::label::Label* offline_text_ = nullptr;
};

}  // namespace panels::chat

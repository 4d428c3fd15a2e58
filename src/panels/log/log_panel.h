#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/line_tab/line_tab.h"

namespace state::logs {
class LogsState;
}

namespace panels::console {
class Dot;
}

namespace panels::log {

// The outcome of the last Get log or Stop log.
struct StatusLine {
  std::string text;
  bool ok = false;
  bool operator==(const StatusLine&) const = default;
};

// The Log tab: the application's log listener (start and stop, port, UPnP, state and
// counters) and, for the selected server, its kept log lines, filtered, in a LineList, with
// Get log (through a confirmation strip that previews the commands), Stop log and Clear.
// Lines, counters and the listener live in the log state; sessions in the RCON state.
class LogPanel : public line_tab::LineTab {
  Q_OBJECT
 public:
  LogPanel(state::browser::Browser* browser, std::shared_ptr<state::logs::LogsState> logs,
           QWidget* parent = nullptr);
  ~LogPanel() override;

  // The lines of the shown server that pass the filter.
  std::size_t line_count() const override;
  std::uint64_t line_id(std::size_t index) const override;
  QString line_text(std::size_t index) const override;
  void paint_line(QPainter& painter, std::size_t index, const QRectF& content) const override;

  // Start when off (with a valid port field), stop when listening, else nothing.
  void toggle_listener();
  void stop_log();
  // Opens the Get log strip with the Log to field filled from the server's log target.
  void open_confirm(bool focus_target = false);
  void send();
  void cancel_confirm();
  void clear_lines();
  void clear_filter();

  const std::optional<StatusLine>& status() const { return status_; }
  bool confirm_open() const { return confirm_open_; }
  bool sending() const { return sending_; }
  const std::string& filter() const { return filter_text_; }
  // The commands the strip would send now; empty when it would send none.
  std::vector<std::string> preview() const;
  kit::text_input::TextInput* port_input() const { return port_; }
  kit::text_input::TextInput* filter_input() const { return filter_; }
  kit::text_input::TextInput* target_input() const { return target_; }
  kit::text_input::TextInput* secret_input() const { return secret_; }

 private:
  void build();
  void build_listener_bar(QVBoxLayout* root);
  void build_server_bar();
  void build_confirm();
  void build_body();
  void build_footer();
  void render() override;
  void server_changed() override;
  void render_listener_bar();
  void render_server_bar();
  void render_confirm();
  void render_body();
  void render_footer();
  // Recomputes the visible lines when the filter, server or kept range changed.
  void update_visible();
  void port_changed();
  void upnp_changed(bool on);
  bool port_valid() const;
  std::uint16_t preview_port() const;
  std::size_t kept_total() const;

  std::shared_ptr<state::logs::LogsState> logs_;
  kit::text_input::TextInput* port_ = nullptr;
  kit::text_input::TextInput* filter_ = nullptr;
  kit::text_input::TextInput* target_ = nullptr;
  kit::text_input::TextInput* secret_ = nullptr;

  std::string filter_text_;
  std::vector<std::uint32_t> visible_;
  struct VisibleKey {
    std::string filter;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::string address;
    bool operator==(const VisibleKey&) const = default;
  };
  std::optional<VisibleKey> visible_key_;
  std::optional<StatusLine> status_;
  bool confirm_open_ = false;
  bool sending_ = false;

  kit::button::Button* toggle_ = nullptr;
  kit::text_input::TextInputView* port_view_ = nullptr;
  kit::label::Label* port_text_ = nullptr;
  kit::checkbox::Checkbox* upnp_ = nullptr;
  console::Dot* dot_ = nullptr;
  kit::label::Label* state_text_ = nullptr;
  kit::label::Label* upnp_note_ = nullptr;
  kit::button::Button* getlog_ = nullptr;
  kit::button::Button* stoplog_ = nullptr;
  kit::label::Label* info_ = nullptr;
  kit::checkbox::Checkbox* autoscroll_ = nullptr;
  kit::button::Button* clear_ = nullptr;
  QWidget* confirm_ = nullptr;
  kit::text_input::TextInputView* target_view_ = nullptr;
  kit::label::Label* confirm_port_ = nullptr;
  kit::button::Button* send_ = nullptr;
  kit::button::Button* connect_rcon_ = nullptr;
  kit::label::Label* sends_to_ = nullptr;
  QVBoxLayout* command_lines_ = nullptr;
  std::vector<std::string> shown_commands_;
  kit::empty_state::EmptyState* off_ = nullptr;
  kit::button::Button* empty_start_ = nullptr;
  kit::empty_state::EmptyState* starting_ = nullptr;
  kit::empty_state::EmptyState* waiting_ = nullptr;
  kit::button::Button* empty_getlog_ = nullptr;
  kit::empty_state::EmptyState* stopping_ = nullptr;
  kit::empty_state::EmptyState* no_match_ = nullptr;
  QWidget* blank_ = nullptr;
  kit::label::Label* counters_ = nullptr;
  kit::label::Label* counts_ = nullptr;
};

}  // namespace panels::log

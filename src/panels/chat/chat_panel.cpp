/*
 * Shows the chat of the selected server and sends messages over its RCON session. Browser and logs
 * notifications pass through view_changed(), which redraws only when the small ViewState differs,
 * while a Chat event first reports the added and dropped lines to the list and then calls
 * render(). That method picks the list or one of four explanatory pages, and shows either the
 * composer or the offline row according to the session. Input takes the opposite way, from the
 * field through typed() or send() into the logs state.
 */
#include "panels/chat/chat_panel.h"

#include <fmt/format.h>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/text/utf8.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/empty_state/empty_state.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/chat/chat_text.h"
#include "panels/chat/style.h"
#include "panels/console/widgets.h"
#include "state/browser/browser.h"
#include "state/logs/chat.h"
#include "state/logs/commands.h"
#include "state/logs/logs_state.h"
#include "state/rcon/rcon_state.h"
#include "ui/action.h"
#include "ui/qtext.h"

namespace panels::chat {

namespace {

using kit::button::ButtonStyle;
using state::logs::ListenerState;
using TextInputEvent = kit::text_input::TextInputEvent;

const char kBubble[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><path d=\"M5 4h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H9l-4 3.5V17"
    "a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z\"/><path d=\"M7.5 9h9\"/><path d=\"M7.5 12.5h6\"/></svg>";

constexpr const char* kOffText =
    "Start the log listener, then use Get log on the Log tab. Messages you send show either way.";

kit::button::Button* start_button(QWidget* parent) {
  auto* b = new kit::button::Button("chat-start-listening", parent);
  b->label("Start listening");
  return b;
}

// Goes through the Log tab's action, so this panel needs no pointer to whatever holds the tabs.
// `from` is captured raw and has to outlive the button.
kit::button::Button* open_log_button(QWidget* from) {
  auto* b = new kit::button::Button("chat-open-log");
  b->label("Open Log tab").style(ButtonStyle::Secondary).on_click([from] {
    ui::dispatch(from, keys::TabLog::name);
  });
  return b;
}

}  // namespace

ChatPanel::ChatPanel(state::browser::Browser* browser, std::shared_ptr<state::logs::LogsState> logs,
                     QWidget* parent)
    : LineTab(browser, {"panel-chat", "Chat", "chat-list", "chat-empty", "its chat"}, parent),
      logs_(std::move(logs)),
      time_font_(kChatRow.time_font.qfont()),
      bold_font_(kChatRow.name_font.qfont()),
      text_font_(kChatRow.text_font.qfont()) {
  input_ = new kit::text_input::TextInput(
      "Chat message", "message \u2014 Enter to send, \u2191/\u2193 for history", this);
  input_->set_context("chat");
  build();

  observe_states();
  // New chat lines need not alter ViewState, so this path alone would miss them; the Chat event
  // below covers that.
  ui::observe(logs_.get(), this, [this] { view_changed(); });
  logs_->events().subscribe(this, [this](const state::logs::LogsEvent& e) {
    // The counts in an event belong to one server's lines, so those of another server must not
    // reach the list.
    if (e.kind != state::logs::LogsEvent::Kind::Chat || !server_ ||
        e.lines.server != server_->address) {
      return;
    }
    list_->on_added(e.lines.added, e.lines.dropped);
    render();
  });
  input_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) return send();
    typed();
  });
  // render() reads the listener state from view_, so it is filled before the first drawing.
  view_ = view_state();
  follow_selection();
  render();
}

void ChatPanel::browser_changed() {
  view_changed();
}

void ChatPanel::view_changed() {
  const auto now = view_state();
  if (now == view_) return;
  view_ = now;
  render();
}

ChatPanel::~ChatPanel() = default;

// Makes the widgets once; render() afterwards shows, hides and relabels them, which keeps the
// field's text and focus handling in place.
void ChatPanel::build() {
  const auto& s = kChat;
  open_content(open_root(), 1);

  notice_ = add_bar(console::Bar::Border::Bottom, "chat-notice");
  auto* notice = console::text_label(
      "Incoming chat appears here once the log listener is on for this server (Log tab \u2192 "
      "Get log). Messages you send are shown either way.",
      s.notice_font, s.notice, notice_);
  notice->set_word_wrap(true);
  notice_->row()->addWidget(notice, 1);

  open_body();
  off_ = console::body_empty("chat-off", kBubble, "Chat comes from the server log", body_);
  auto* start = start_button(nullptr);
  start->on_click([this] { logs_->start(); });
  off_->primary(start).secondary(open_log_button(this));
  starting_ =
      console::body_empty("chat-starting", kBubble, "Starting the log listener\u2026", body_);
  waiting_ = console::body_empty("chat-waiting", kBubble, "Waiting for this server's log", body_);
  waiting_->primary(open_log_button(this));
  none_ = console::body_empty("chat-none", kBubble, "No chat yet", body_);
  add_pages({off_, starting_, waiting_, none_});
  close_body();

  // The message field's Up and Down reach the row by bubbling.
  auto* input_row = add_input_row("chat-input-row", [this](bool older) { step_history(older); });
  // composer_ and offline_ share the input row with equal stretch, and render() shows exactly one
  // of them.
  composer_ = new QWidget(input_row);
  auto* compose = new QHBoxLayout(composer_);
  compose->setContentsMargins(0, 0, 0, 0);
  compose->setSpacing(int(console::kBar.gap));
  command_ = console::text_label("say", s.command_font, s.say, composer_);
  command_->setObjectName("chat-command");
  compose->addWidget(command_);
  auto* field = new kit::text_input::TextInputView(input_, composer_);
  compose->addWidget(field, 1);
  counter_ = console::text_label("0/190", s.counter_font, s.counter, composer_);
  counter_->setObjectName("chat-counter");
  compose->addWidget(counter_);
  team_box_ = new kit::checkbox::Checkbox("chat-team", "Team", false, composer_);
  team_box_->on_change([this](bool on) {
    team_ = on;
    render();
  });
  compose->addWidget(team_box_);
  send_ = new kit::button::Button("chat-send", composer_);
  send_->label("Send").style(ButtonStyle::Secondary).on_click([this] { send(); });
  compose->addWidget(send_);
  input_row->row()->addWidget(composer_, 1);

  offline_ = new QWidget(input_row);
  auto* off = new QHBoxLayout(offline_);
  off->setContentsMargins(0, 0, 0, 0);
  off->setSpacing(int(console::kBar.gap));
  offline_text_ = console::text_label({}, s.offline_font, s.offline, offline_);
  offline_text_->setObjectName("chat-offline");
  off->addWidget(offline_text_);
  auto* open_rcon = new kit::button::Button("chat-open-rcon", offline_);
  open_rcon->label("Open RCON tab").style(ButtonStyle::Secondary).on_click([this] {
    ui::dispatch(this, keys::TabConsole::name);
  });
  off->addWidget(open_rcon);
  off->addStretch(1);
  input_row->row()->addWidget(offline_, 1);
}

// ---- the line source

const state::logs::Kept<state::logs::ChatLine>* ChatPanel::kept() const {
  // Null without a server or when there are no kept lines for it, so callers test the result. They
  // fetch it anew each time instead of storing it, because the selection can change between calls.
  return server_ ? logs_->chat_lines(server_->address) : nullptr;
}

std::size_t ChatPanel::line_count() const {
  const auto* k = kept();
  return k ? k->lines.size() : 0;
}

std::uint64_t ChatPanel::line_id(std::size_t index) const {
  const auto* k = kept();
  // Adding the dropped count keeps an id with its line when older lines go. With 10 dropped, index
  // 5 has id 15; after 2 more drops the same line sits at index 3 and 12 + 3 is still 15.
  return k ? k->dropped + index : 0;
}

QString ChatPanel::line_text(std::size_t index) const {
  const auto* k = kept();
  if (!k || index >= k->lines.size()) return {};
  return ui::qtext(copy_text(k->lines[index]));
}

void ChatPanel::paint_line(QPainter& painter, std::size_t index, const QRectF& content) const {
  const auto* k = kept();
  if (!k || index >= k->lines.size()) return;
  const auto& line = k->lines[index];
  const auto& s = kChatRow;
  const bool failed = line.origin == state::logs::ChatOrigin::Failed;
  const QColor name_color = failed                                         ? s.failed
                            : line.origin == state::logs::ChatOrigin::Sent ? s.sent
                                                                           : s.name;
  const QColor message_color = failed ? s.failed : s.message;

  painter.setFont(time_font_);
  console::paint_line_text(painter,
                           QRectF(content.left(), content.top(), s.time_width, content.height()),
                           ui::qtext(line.time), s.time);
  qreal x = content.left() + s.time_width + s.gap;
  // Draws one piece at x, cut with an ellipsis at max, then moves x past it and the gap. With
  // content starting at 0, the time column and gap put x at 64 + 6 = 70; a name cut to the full
  // 160 puts the message at 70 + 160 + 6 = 236. The extra pixel widens only the rectangle, not the
  // step.
  const auto place = [&](const QFont& f, const QString& text, QColor color, qreal max) {
    const QFontMetricsF m(f);
    const QString shown = m.elidedText(text, Qt::ElideRight, max);
    const qreal w = std::min(max, m.horizontalAdvance(shown));
    painter.setFont(f);
    console::paint_line_text(painter, QRectF(x, content.top(), w + 1, content.height()), shown,
                             color);
    x += w + s.gap;
  };
  if (line.team) place(bold_font_, QStringLiteral("(TEAM)"), s.team, content.width());
  place(bold_font_, QStringLiteral("%1:").arg(ui::qtext(line.name)), name_color, s.name_max);
  painter.setFont(text_font_);
  // In a narrow panel the team tag and a long name can push x beyond the right edge; the lower
  // bound of 0 keeps the width from going negative.
  console::paint_line_text(
      painter, QRectF(x, content.top(), std::max(0.0, content.right() - x), content.height()),
      ui::qtext(line.text), message_color);
}

// ---- operations

ViewState ChatPanel::view_state() const {
  ViewState v;
  if (browser_) {
    const auto selection = list_empty::active_selection(*browser_);
    v.hidden = selection && selection->hidden;
  }
  v.listener = logs_->listener_state();
  if (server_) {
    const auto* logs = logs_->log_lines(server_->address);
    // Either sign is enough: membership in chat_servers() or at least one kept log line. The
    // notice in render() tests chat_servers() alone, so a server can count as fed here and still
    // get the notice.
    v.log_fed = logs_->chat_servers().contains(server_->address) || (logs && !logs->lines.empty());
  }
  return v;
}

bool ChatPanel::source() const {
  return server_ && server_->engine == qlm_core::a2s::Engine::Source;
}

void ChatPanel::focus_input() {
  // The input may have no widget, in which case the focus stays where it was.
  if (auto* view = input_->focus_handle().widget()) view->setFocus(Qt::OtherFocusReason);
}

void ChatPanel::typed() {
  // An edit makes the text the user's own again, so stepping through the history ends here.
  history_.stop_browsing();
  const std::string& text = input_->text();
  // The limit counts bytes, not characters: 95 two-byte letters already fill 190. The shortened
  // text is set silently so that it does not come back as another edit.
  if (text.size() > state::logs::chat::kChatBytes) {
    input_->set_text_silently(
        std::string(state::logs::chat::cap_utf8(text, state::logs::chat::kChatBytes)));
  }
  render();
}

void ChatPanel::send() {
  if (!server_) return;
  // Copied, because the field is cleared before the text is sent. The raw text goes to the history
  // and to send_chat(); the sanitized copy only decides whether there is anything to send.
  const std::string text = input_->text();
  const std::string clean = state::logs::chat::sanitize_chat(text);
  // Enter reaches this method without passing the Send button, so the button's disabled state is
  // not enough and both conditions are tested here.
  if (qlm_core::text::trim(clean).empty() || !rcon_connected()) return;
  history_.push(text);
  input_->set_text_silently({});
  // Brings the end of the list into sight for the new line, even if the user had scrolled up.
  list_->jump_to_end();
  logs_->send_chat(server_->address, source(), text, team_,
                   state::logs::over_rcon(rcon_, server_->id, logs_.get()));
  render();
}

void ChatPanel::step_history(bool older) {
  auto entry = older ? history_.older(input_->text()) : history_.newer();
  if (!entry) return;
  // Set silently, since an edit event would run typed() and end the browsing that the next Up or
  // Down continues. Without an entry the field keeps its text.
  input_->set_text_silently(std::move(*entry));
  render();
}

// ---- drawing

void ChatPanel::render() {
  // Everything below dereferences server_, so the pass may go on only when the frame has a server
  // to show.
  if (!render_frame()) return;
  const auto& s = kChat;
  const QString address = ui::qtext(server_->address);
  const std::size_t n = line_count();
  // Lines can be present without a listening source, for example the user's own sent ones, and the
  // notice then explains why no replies appear.
  notice_->setVisible(n > 0 && !logs_->chat_servers().contains(server_->address));

  QWidget* shown = list_;
  // Lines win over the listener state: with even one kept line the list stays, also after the
  // listener is switched off.
  if (n == 0) {
    switch (view_.listener) {
      case ListenerState::Off:
      case ListenerState::Stopping: {
        const auto& error = logs_->start_error();
        // The error replaces the hint only in the Off state. While the listener is still stopping,
        // the plain hint is used whatever start_error() holds.
        off_->text(view_.listener == ListenerState::Off && error
                       ? QStringLiteral("The log listener stopped: %1").arg(ui::qtext(*error))
                       : QString(kOffText));
        shown = off_;
        break;
      }
      case ListenerState::Starting:
        shown = starting_;
        break;
      case ListenerState::Listening:
        if (!view_.log_fed) {
          waiting_->text(QStringLiteral("The listener is on. Use Get log on the Log tab so %1 "
                                        "sends its log (and chat) here.")
                             .arg(address));
          shown = waiting_;
        } else {
          // The composer is visible only with a connected session, so the advice to type below
          // would point at nothing without one.
          none_->text(rcon_connected()
                          ? "Type a message below and press Enter to send it with say."
                          : "Nobody has said anything yet. Connect RCON to send messages.");
          shown = none_;
        }
        break;
    }
  }
  show_page(shown);
  list_->set_label(QStringLiteral("Chat of %1").arg(address));
  if (shown == list_) list_->refresh();

  // A server without a session is treated as disconnected.
  const auto* session = rcon_->session(server_->id);
  const auto state = session ? session->state : state::rcon::SessionState::Disconnected;
  const bool connected = state == state::rcon::SessionState::Connected;
  composer_->setVisible(connected);
  offline_->setVisible(!connected);
  if (!connected) {
    offline_text_->set_text(state == state::rcon::SessionState::Connecting
                                ? "Connecting RCON\u2026"
                                : "Sending is off until RCON is connected.");
    // The hidden composer may keep outdated labels, as the first render() with a connected session
    // sets them all again.
    return;
  }
  // team_ keeps the user's choice while a server of another engine is shown. Only its effect is
  // masked here, so the choice applies again once a Source server is selected.
  const bool team = team_ && source();
  command_->set_text(team ? "say_team" : "say");
  command_->set_colour(team ? s.say_team : s.say);
  // The counter measures the sanitized text in bytes, which can differ from what the field holds.
  // It changes colour on reaching the limit, at 190/190.
  const std::string clean = state::logs::chat::sanitize_chat(input_->text());
  counter_->set_text(QStringLiteral("%1/%2").arg(clean.size()).arg(state::logs::chat::kChatBytes));
  counter_->set_colour(clean.size() >= state::logs::chat::kChatBytes ? s.counter_full : s.counter);
  team_box_->setVisible(source());
  team_box_->set_checked(team_);
  // The same test as in send(): text that is blank after sanitizing cannot be sent.
  send_->disabled(qlm_core::text::trim(clean).empty());
}

}  // namespace panels::chat

/*
 * Runs the RCON console of the selected server: login, command input with history and completion,
 * and the output. The sessions and their lines live in rcon_, while the panel itself keeps the two
 * inputs, the command history and the suggestion words. Logins, commands and clearing go out to
 * rcon_, and news comes back through the LinesAdded event or rcon_changed(), both of which end in
 * render(). That method derives the controls from the current session, so handlers change the
 * state first and redraw afterwards.
 */
#include "panels/console/console_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>

#include "core/text/utf8.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/empty_state/empty_state.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/console/widgets.h"
#include "state/browser/browser.h"
#include "state/rcon/rcon_state.h"
#include "ui/action.h"
#include "ui/qtext.h"

namespace panels::console {

namespace {

using state::rcon::SessionState;

constexpr const char* kHintOff = "connect first";
constexpr const char* kHintOn =
    "command \u2014 Enter to send, \u2191/\u2193 history, Tab completes";
// Limits the row of words on show. Tab completion asks completer_ separately and is not cut by it.
constexpr std::size_t kMaxSuggestions = 8;
constexpr const char* kRemember = "Remember";
constexpr const char* kRememberSessionOnly = "Remember for this session (no keychain)";

const char kPadlock[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\" fill=\"currentColor\">"
    "<path d=\"M208 80h-32V56a48 48 0 0 0-96 0v24H48a16 16 0 0 0-16 16v112a16 16 0 0 0 16 "
    "16h160a16 16 0 0 0 16-16V96a16 16 0 0 0-16-16ZM96 56a32 32 0 0 1 64 0v24H96Zm32 "
    "116a16 16 0 1 1 16-16 16 16 0 0 1-16 16Z\"/></svg>";

}  // namespace

ConsolePanel::ConsolePanel(state::browser::Browser* browser, QWidget* parent)
    : LineTab(browser, {"panel-console", "RCON", "console-list", "rcon-empty", "its RCON console"},
              parent) {
  password_ = new kit::text_input::TextInput("RCON password", "password", this);
  password_->set_masked(true);
  command_ = new kit::text_input::TextInput("RCON command", kHintOff, this);
  command_->set_context("console");
  command_->set_mono(true);
  build();

  observe_states();
  rcon_->events().subscribe(this, [this](const state::rcon::LinesAdded& e) {
    // The counts describe one session's lines, so those of another server must not reach the list.
    // The redraw happens either way.
    if (server_ && server_->id == e.server) list_->on_added(e.added, e.dropped);
    render();
  });
  password_->events().subscribe(this, [this](kit::text_input::TextInputEvent e) {
    if (e == kit::text_input::TextInputEvent::Submit) return login();
    if (!server_) return;
    // Each edit is stored for the server at once, so that server_changed() can put the password
    // back when the user returns to this server.
    rcon_->set_password(*server_, password_->text());
  });
  command_->events().subscribe(this, [this](kit::text_input::TextInputEvent e) {
    if (e == kit::text_input::TextInputEvent::Submit) return send();
    // Typing ends both the history browsing and the completion cycle. The methods that fill the
    // field from either one set it silently, so they do not land here and cancel themselves.
    history_.stop_browsing();
    completer_.cycle.reset();
    refresh_suggestions();
  });
  follow_selection();
  render();
}

ConsolePanel::~ConsolePanel() = default;

void ConsolePanel::build() {
  const auto& s = kConsole;
  open_content(open_root(), 0);

  auto* toolbar = add_bar(Bar::Border::Bottom);
  auto* row = toolbar->row();
  row->addWidget(text_label("RCON password", s.text, s.label, toolbar));
  auto* password_view = new kit::text_input::TextInputView(password_, toolbar);
  password_view->setFixedWidth(int(s.password_width));
  row->addWidget(password_view);
  remember_ = new kit::checkbox::Checkbox("rcon-remember", kRemember, false, toolbar);
  remember_->on_change([this](bool on) {
    // The tick is written to rcon_ and read back from the session in render(), so the session
    // decides what the box shows.
    if (server_) rcon_->set_remember(*server_, on);
  });
  row->addWidget(remember_);
  connect_ = new kit::button::Button("rcon-connect", toolbar);
  connect_->label("Connect").style(kit::button::ButtonStyle::Primary).on_click([this] {
    // One button serves both directions, and the session's state at the moment of the click
    // decides which. A connected session implies a server, because session() is null without one,
    // so server_ needs no test before disconnecting.
    const auto* s = session();
    if (s && s->state == SessionState::Connected) {
      rcon_->disconnect(server_->id);
    } else {
      login();
    }
  });
  row->addWidget(connect_);
  row->addStretch(1);
  dot_ = new Dot(toolbar);
  row->addWidget(dot_);
  status_ = text_label("Disconnected", s.text, s.label, toolbar);
  row->addWidget(status_);
  copy_ = new kit::button::Button("rcon-copy", toolbar);
  copy_->label("Copy")
      .style(kit::button::ButtonStyle::Ghost)
      .tooltip("Copy the selected lines, or all of them")
      .on_click([this] { copy(); });
  row->addWidget(copy_);
  clear_ = new kit::button::Button("rcon-clear", toolbar);
  clear_->label("Clear")
      .style(kit::button::ButtonStyle::Ghost)
      .tooltip("Clear the console output")
      .on_click([this] { clear(); });
  row->addWidget(clear_);

  open_body();
  demo_ = body_empty("rcon-demo", kTerminalIcon, "Demo rows have no RCON", body_);
  off_ = body_empty("rcon-off", kPadlock, "Not connected", body_);
  off_->text("Enter the RCON password above, then Connect. The output shows up here.");
  // Looks like the toolbar's Connect: both start the same login.
  empty_connect_ = new kit::button::Button("rcon-empty-connect");
  empty_connect_->label("Connect").style(kit::button::ButtonStyle::Primary).on_click([this] {
    connect_from_empty();
  });
  off_->primary(empty_connect_);
  connecting_ = body_empty("rcon-connecting", kPadlock, "Connecting\u2026", body_);
  ready_ = body_empty("rcon-ready", kTerminalIcon, "No output yet", body_);
  ready_->text("Type a command such as status below and press Enter.");
  add_pages({demo_, off_, connecting_, ready_});
  close_body();

  suggestion_row_ = new QWidget(content_);
  suggestion_layout_ = new QHBoxLayout(suggestion_row_);
  suggestion_layout_->setContentsMargins(int(s.suggestion_inset), int(s.suggestion_top),
                                         int(s.suggestion_inset), 0);
  suggestion_layout_->setSpacing(int(s.suggestion_gap));
  // Starts hidden and empty; render_suggestions() fills it and shows it when there are words.
  suggestion_row_->hide();
  column_->addWidget(suggestion_row_);

  // The command input's Up, Down and Tab reach the row by bubbling.
  auto* input_row = add_input_row("rcon-input-row", [this](bool older) { browse_history(older); });
  ui::on_action<keys::Complete>(input_row, [this] { complete(); });
  prompt_ = text_label("]", s.prompt, s.prompt_off, input_row);
  input_row->row()->addWidget(prompt_);
  auto* command_view = new kit::text_input::TextInputView(command_, input_row);
  input_row->row()->addWidget(command_view, 1);
  // Focusing the tab (the RCON focus shortcut) lands in the command input.
  setFocusProxy(command_view);
  send_ = new kit::button::Button("rcon-send", input_row);
  send_->label("Send").style(kit::button::ButtonStyle::Secondary).on_click([this] { send(); });
  input_row->row()->addWidget(send_);
}

// Null without a server or when rcon_ has no session for it, so callers test the result. They look
// it up again each time instead of holding the pointer across changes in rcon_.
const state::rcon::Session* ConsolePanel::session() const {
  return server_ ? rcon_->session(server_->id) : nullptr;
}

std::size_t ConsolePanel::line_count() const {
  const auto* s = session();
  return s ? s->lines.size() : 0;
}

std::uint64_t ConsolePanel::line_id(std::size_t index) const {
  const auto* s = session();
  // Counting the dropped lines keeps an id with its line: with 3 dropped, the first kept line has
  // id 3, and it does not become 0 when the ones before it go.
  return s ? s->dropped + index : 0;
}

QString ConsolePanel::line_text(std::size_t index) const {
  const auto* s = session();
  if (!s || index >= s->lines.size()) return {};
  return ui::qtext(*s->lines[index].text);
}

void ConsolePanel::paint_line(QPainter& painter, std::size_t index, const QRectF& content) const {
  const auto* s = session();
  if (!s || index >= s->lines.size()) return;
  const auto& line = s->lines[index];
  const auto& c = kConsoleColors;
  QColor color = c.output;
  switch (line.kind) {
    case state::rcon::LineKind::Echo:
      color = c.echo;
      break;
    case state::rcon::LineKind::Output:
      color = c.output;
      break;
    case state::rcon::LineKind::Error:
      color = c.error;
      break;
    case state::rcon::LineKind::Info:
      color = c.info;
      break;
  }
  paint_line_text(painter, content, ui::qtext(*line.text), color);
}

void ConsolePanel::server_changed() {
  // Loads the new server's password, or empties the field without a server. It is set silently,
  // since an edit event would write the same text straight back through set_password().
  password_->set_text_silently(server_ ? rcon_->password_of(server_->id) : std::string());
  update_hint();
}

void ConsolePanel::rcon_changed() {
  update_hint();
  render();
}

void ConsolePanel::update_hint() {
  const auto* s = session();
  // A session that is still connecting keeps the "connect first" hint; only a connected one gets
  // the key help.
  command_->set_placeholder(s && s->state == SessionState::Connected ? kHintOn : kHintOff);
}

void ConsolePanel::login() {
  if (!server_) return;
  const auto* s = session();
  // The password comes from the field, and the remember choice is carried over from the session so
  // that connecting again does not lose it. Without a session it is false.
  rcon_->connect(*server_, password_->text(), s ? s->remember : false);
}

void ConsolePanel::connect_from_empty() {
  // Without a password the click leads to the field that needs one instead of starting a login.
  // Otherwise the focus moves on to the command input, because the page with the clicked button
  // gives way once the session is connecting.
  if (password_->text().empty()) {
    if (auto* view = password_->focus_handle().widget()) view->setFocus(Qt::OtherFocusReason);
    return;
  }
  login();
  focus_command();
}

void ConsolePanel::focus_command() {
  if (auto* view = command_->focus_handle().widget()) view->setFocus(Qt::OtherFocusReason);
}

void ConsolePanel::send() {
  if (!server_) return;
  // Made into a string of its own before the field is cleared, as the trimmed result may refer to
  // the field's text. Blank input stops below and leaves no history entry.
  const std::string text(qlm_core::text::trim(command_->text()));
  if (text.empty()) return;
  history_.push(text);
  // The silent clearing brings no edit event, so the cycle and the suggestions are reset here by
  // hand.
  completer_.cycle.reset();
  command_->set_text_silently({});
  suggestions_.clear();
  list_->jump_to_end();
  rcon_->exec(server_->id, text, true);
  render();
}

void ConsolePanel::browse_history(bool older) {
  auto result = older ? history_.older(command_->text()) : history_.newer();
  if (!result) return;
  command_->set_text_silently(*result);
  // The words belonged to the text just replaced. None are looked up for a history entry until the
  // user types or completes.
  suggestions_.clear();
  render();
}

void ConsolePanel::refresh_suggestions() {
  suggestions_.clear();
  for (auto& word : state::rcon::complete::suggestions(command_->text(), history_.entries)) {
    if (suggestions_.size() == kMaxSuggestions) break;
    suggestions_.push_back(ui::qtext(word));
  }
  render();
}

void ConsolePanel::complete() {
  auto result = completer_.complete(command_->text(), history_.entries);
  if (!result) return;
  // An edit event would reset the cycle, and the next Tab could not go on from this result.
  // Setting the text silently keeps the cycle, but then the suggestions have to be refreshed
  // explicitly.
  command_->set_text_silently(*result);
  refresh_suggestions();
}

void ConsolePanel::copy() {
  if (list_->has_selection()) return list_->copy_selection();
  QStringList all;
  // Newlines go between the lines only, so three lines give two breaks and none at the end.
  // Without a session the count is 0 and the clipboard gets an empty text.
  for (std::size_t i = 0; i < line_count(); ++i) all.push_back(line_text(i));
  QGuiApplication::clipboard()->setText(all.join(QLatin1Char('\n')));
}

void ConsolePanel::clear() {
  if (!server_) return;
  // The selection refers to lines that are about to go, so it is dropped before they are.
  list_->clear_selection();
  rcon_->clear(server_->id);
}

void ConsolePanel::render_suggestions() {
  // The row is rebuilt on each call. A layout item does not own its widget, so both are deleted;
  // the closing stretch has no widget, and deleting null does nothing.
  while (auto* item = suggestion_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  suggestion_row_->setVisible(!suggestions_.empty());
  if (suggestions_.empty()) return;
  const auto& s = kConsole;
  suggestion_layout_->addWidget(
      text_label("Tab", s.suggestion_label_font, s.suggestion_label, suggestion_row_));
  for (const auto& word : suggestions_) {
    auto* l = text_label(word, s.suggestion_font, s.suggestion, suggestion_row_);
    l->setObjectName("rcon-suggestion");
    suggestion_layout_->addWidget(l);
    // A child created under an already visible row starts hidden, so it is shown explicitly.
    l->show();
  }
  suggestion_layout_->addStretch(1);
}

void ConsolePanel::render() {
  // The no-server state replaces everything while no shown row is selected.
  render_frame();
  // The rest dereferences server_, so nothing below may run without one. The suggestion row then
  // keeps its last content.
  if (!server_) return;

  const auto* s = session();
  const SessionState state = s ? s->state : SessionState::Disconnected;
  const auto& st = kConsole;
  // Without a session the box is unticked.
  remember_->set_checked(s && s->remember);
  // Without a keychain the box says how long a remembered password lasts.
  const QString remember = rcon_->session_only() ? kRememberSessionOnly : kRemember;
  if (remember_->label() != remember) remember_->set_label(remember);
  switch (state) {
    case SessionState::Disconnected:
      // Each case sets label, style and disabled state together, because the button would
      // otherwise carry over what the previous state left.
      connect_->label("Connect").style(kit::button::ButtonStyle::Primary).disabled(false);
      dot_->set_color(st.dot_off);
      status_->set_text("Disconnected");
      break;
    case SessionState::Connecting:
      connect_->label("Connecting\u2026").style(kit::button::ButtonStyle::Primary).disabled(true);
      dot_->set_color(st.dot_connecting);
      status_->set_text("Connecting\u2026");
      break;
    case SessionState::Connected:
      connect_->label("Disconnect").style(kit::button::ButtonStyle::Secondary).disabled(false);
      dot_->set_color(st.dot_on);
      // The session cannot be null here, since a missing one counts as Disconnected. Commands
      // still pending show as running.
      status_->set_text(s->pending > 0 ? "Running\u2026" : "Connected");
      break;
  }
  const bool lines = s && !s->lines.empty();
  copy_->disabled(!lines);
  clear_->disabled(!lines);
  empty_connect_->tooltip(QStringLiteral("Connect RCON to %1").arg(ui::qtext(server_->address)));
  list_->set_label(QStringLiteral("Console output of %1").arg(ui::qtext(server_->address)));
  // The order decides. Lines come first, so output stays readable after a disconnect; a demo
  // server comes next, whatever its session state. The last page is left for a connected session
  // without output. The cast gives the branches a common pointer type.
  QWidget* shown = lines                                 ? static_cast<QWidget*>(list_)
                   : server_->demo                       ? demo_
                   : state == SessionState::Disconnected ? off_
                   : state == SessionState::Connecting   ? connecting_
                                                         : ready_;
  show_page(shown);
  // The rows are drawn by paint_line() from the session, so a repaint is requested even when the
  // page stays the same.
  list_->viewport()->update();
  const QColor prompt = state == SessionState::Connected ? st.prompt_on : st.prompt_off;
  prompt_->set_colour(prompt);
  // Follows the session alone: an empty command leaves the button enabled, and send() ignores it.
  send_->disabled(state != SessionState::Connected);
  render_suggestions();
}

}  // namespace panels::console

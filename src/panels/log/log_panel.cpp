/*
 * Drives the log tab: it starts and stops the UDP listener, asks a server over RCON to send or
 * stop its log, and shows the lines kept for the selected server. LogsState holds the lines and
 * the listener; the panel adds the open strip, a pending send, the last status and `visible_`, the
 * indices of the kept lines that pass the filter. State notifications and field events change
 * these and end in render(), which redraws the bars and picks one body page. The line accessors
 * read through `visible_`, so update_visible() has to run before the list hears of a change.
 */
#include "panels/log/log_panel.h"

#include <fmt/format.h>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/text/utf8.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/empty_state/empty_state.h"
#include "kit/style/text_input.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "kit/tooltip/hover.h"
#include "panels/console/widgets.h"
#include "panels/list_empty/icons.h"
#include "panels/log/log_text.h"
#include "panels/log/style.h"
#include "persist/logs/log_prefs.h"
#include "state/browser/browser.h"
#include "state/logs/commands.h"
#include "state/logs/logs_state.h"
#include "state/rcon/rcon_state.h"
#include "ui/action.h"
#include "ui/focus.h"
#include "ui/qtext.h"

namespace panels::log {

namespace {

using kit::button::ButtonStyle;
using state::logs::ListenerState;
using TextInputEvent = kit::text_input::TextInputEvent;

// At least `minimum` wide, and wide enough for `sample` in the field's own face.
int field_width(const kit::text_input::TextInputView* view, const QString& sample, float minimum) {
  // Border and padding count on both sides. A sample needing 100.2 pixels with a minimum of 90
  // gives 101 after rounding up plus 1 spare, so 102; a minimum of 120 would win and give 120.
  const auto& f = kit::style::kTextInput;
  const qreal inset = 2 * (f.border + f.padding_x);
  const qreal needed = QFontMetricsF(view->text_font()).horizontalAdvance(sample) + inset;
  return std::max(int(minimum), int(std::ceil(needed)) + 1);
}

kit::label::Label* text(const QString& t, QWidget* parent, bool mono = false) {
  return console::text_label(t, mono ? kLog.mono : kLog.text, kLog.normal, parent);
}

QColor kind_color(state::logs::LineKind kind) {
  const auto& s = kLogRow;
  switch (kind) {
    case state::logs::LineKind::Other:
      return s.other;
    case state::logs::LineKind::Say:
      return s.say;
    case state::logs::LineKind::SayTeam:
      return s.say_team;
    case state::logs::LineKind::Kill:
      return s.kill;
    case state::logs::LineKind::Connected:
    case state::logs::LineKind::Entered:
      return s.joined;
    case state::logs::LineKind::Disconnected:
      return s.left;
    case state::logs::LineKind::Map:
      return s.map;
  }
  // Serves a value outside the enumerators; the switch has no default, so compilers that warn
  // about unhandled enumerators can point here when a kind is added.
  return s.other;
}

// An absent address becomes an empty string, so callers can format it without a test of their own.
std::string address_text(const std::optional<asio::ip::address>& a) {
  return a ? a->to_string() : std::string();
}

}  // namespace

LogPanel::LogPanel(state::browser::Browser* browser, std::shared_ptr<state::logs::LogsState> logs,
                   QWidget* parent)
    : LineTab(browser, {"panel-log", "Log", "logs-list", "log-empty", "its live log"}, parent),
      logs_(std::move(logs)) {
  // The text inputs are made before build(), which wraps them in views, and the subscriptions come
  // after it, because their handlers touch the widgets that build() creates.
  const auto port = logs_->prefs().port;
  port_ = new kit::text_input::TextInput("Log listener UDP port, empty for a random port", "auto",
                                         this);
  port_->set_mono(true);
  filter_ = new kit::text_input::TextInput("Filter log lines", "filter", this);
  target_ =
      new kit::text_input::TextInput("Address the server sends its log to", "this machine", this);
  target_->set_mono(true);
  secret_ = new kit::text_input::TextInput("sv_logsecret (optional, Source)",
                                           "sv_logsecret (optional)", this);
  secret_->set_mono(true);
  // Port 0 stands for a random port and leaves the field empty, so its "auto" placeholder shows.
  if (port != 0) port_->set_text_silently(std::to_string(port));
  build();

  ui::observe(logs_.get(), this, [this] { render(); });
  observe_states();
  logs_->events().subscribe(this, [this](const state::logs::LogsEvent& e) {
    // Lines of other servers need no redraw here: they stay in LogsState and are read when that
    // server is selected.
    if (e.kind != state::logs::LogsEvent::Kind::Lines || !server_ ||
        e.lines.server != server_->address) {
      return;
    }
    // The row indices are refreshed first, because the list's rows are read through them once it
    // learns what was added and dropped.
    update_visible();
    list_->on_added(e.lines.added, e.lines.dropped);
    render();
  });
  port_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) return toggle_listener();
    port_changed();
  });
  filter_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) return;
    // A new filter gives the row numbers another meaning: row 3 may now be a different line. The
    // list is therefore reset after the indices are rebuilt instead of being told of added lines.
    filter_text_ = normalize_filter(filter_->text());
    update_visible();
    list_->reset();
    render();
  });
  target_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) return send();
    const auto t = qlm_core::text::trim(target_->text());
    // An empty field is not marked, so the form does not open with an error; send() still refuses
    // it.
    target_->set_invalid(!t.empty() && !persist::logs::is_ipv4(t));
    render();
  });
  secret_->events().subscribe(this, [this](TextInputEvent e) {
    if (e == TextInputEvent::Submit) return send();
    const auto t = qlm_core::text::trim(secret_->text());
    secret_->set_invalid(!t.empty() && !state::logs::valid_secret(t));
    render();
  });
  follow_selection();
  render();
}

LogPanel::~LogPanel() = default;

// The bars stack in the order they are built. The listener bar goes into the root, ahead of the
// content, since it concerns no single server and render() draws it before asking render_frame().
void LogPanel::build() {
  auto* root = open_root();
  build_listener_bar(root);
  open_content(root, 1);
  build_server_bar();
  build_confirm();
  build_body();
  build_footer();
}

void LogPanel::build_listener_bar(QVBoxLayout* root) {
  const auto& s = kLog;
  auto* bar = new console::Bar(console::Bar::Border::Bottom, this);
  bar->setObjectName("logs-listener-bar");
  auto* row = bar->row();
  toggle_ = new kit::button::Button("logs-toggle", bar);
  toggle_->height(s.button_height).on_click([this] { toggle_listener(); });
  row->addWidget(toggle_);
  row->addWidget(text("Port", bar));
  // This field and the plain port text after it share one place: render_listener_bar() shows the
  // field while the listener is off and the text otherwise, so the port cannot be edited under a
  // running listener.
  port_view_ = new kit::text_input::TextInputView(port_, bar);
  port_view_->setFixedWidth(int(s.port_width));
  row->addWidget(port_view_);
  port_text_ = text("auto", bar, true);
  port_text_->setObjectName("logs-port");
  row->addWidget(port_text_);
  upnp_ = new kit::checkbox::Checkbox("logs-upnp", "UPnP", logs_->prefs().upnp, bar);
  upnp_->on_change([this](bool on) { upnp_changed(on); });
  row->addWidget(upnp_);
  dot_ = new console::Dot(bar);
  row->addWidget(dot_);
  state_text_ = text("Listener off", bar);
  state_text_->setObjectName("logs-state");
  row->addWidget(state_text_);
  upnp_note_ = console::text_label({}, s.small, s.note, bar);
  upnp_note_->setObjectName("logs-upnp-note");
  row->addWidget(upnp_note_);
  row->addStretch(1);
  root->addWidget(bar);
}

void LogPanel::build_server_bar() {
  const auto& s = kLog;
  auto* bar = add_bar(console::Bar::Border::Bottom);
  auto* row = bar->row();
  getlog_ = new kit::button::Button("logs-getlog", bar);
  getlog_->label("Get log\u2026").style(ButtonStyle::Secondary).height(s.button_height);
  getlog_->on_click([this] { open_confirm(); });
  row->addWidget(getlog_);
  stoplog_ = new kit::button::Button("logs-stoplog", bar);
  stoplog_->label("Stop log")
      .style(ButtonStyle::Secondary)
      .height(s.button_height)
      .tooltip("Send logaddress_del for this listener over RCON")
      .on_click([this] { stop_log(); });
  row->addWidget(stoplog_);
  info_ = text({}, bar);
  info_->setObjectName("logs-info");
  // A server's reply can run long: cut it where the bar ends, whole in the accessible name.
  info_->set_elide(true);
  // The tooltip appears only when the label was cut; when the shown text equals the full text,
  // nullopt means there is nothing to add.
  kit::tooltip::whole_text_tooltip(info_, [this]() -> std::optional<QString> {
    if (info_->shown_text() == info_->text()) return std::nullopt;
    return info_->text();
  });
  // Without the zero minimum and the Ignored policy, a long reply would claim its full width and
  // push the filter and buttons aside or widen the panel.
  info_->setMinimumWidth(0);
  info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(info_, 1);
  auto* filter_view = new kit::text_input::TextInputView(filter_, bar);
  filter_view->setFixedWidth(int(s.filter_width));
  row->addWidget(filter_view);
  autoscroll_ = new kit::checkbox::Checkbox("logs-autoscroll", "Auto-scroll", true, bar);
  // The list holds the follow flag and render_server_bar() sets the box from it, so the two agree
  // again after each drawing of that bar.
  autoscroll_->on_change([this](bool on) {
    list_->set_follow(on);
    render();
  });
  row->addWidget(autoscroll_);
  clear_ = new kit::button::Button("logs-clear", bar);
  clear_->label("Clear")
      .style(ButtonStyle::Ghost)
      .height(s.button_height)
      .tooltip("Clear the log lines of this server")
      .on_click([this] { clear_lines(); });
  row->addWidget(clear_);
}

void LogPanel::build_confirm() {
  const auto& s = kLog;
  auto* bar = add_bar(console::Bar::Border::Bottom, "logs-confirm");
  confirm_ = bar;
  auto* inner = new QWidget(bar);
  auto* lines = new QVBoxLayout(inner);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(int(s.confirm_gap));
  bar->row()->addWidget(inner, 1);
  lines->addWidget(text("Get log: commands to send over RCON", inner));

  auto* fields = new QHBoxLayout;
  fields->setSpacing(int(console::kBar.gap));
  fields->addWidget(text("Log to", inner));
  target_view_ = new kit::text_input::TextInputView(target_, inner);
  // The longest address, and below the whole placeholder of the secret, are never cut.
  target_view_->setFixedWidth(
      field_width(target_view_, QStringLiteral("255.255.255.255"), s.target_width));
  fields->addWidget(target_view_);
  confirm_port_ = text({}, inner, true);
  confirm_port_->setObjectName("logs-confirm-port");
  fields->addWidget(confirm_port_);
  auto* secret_view = new kit::text_input::TextInputView(secret_, inner);
  secret_view->setFixedWidth(
      field_width(secret_view, QString::fromStdString(secret_->placeholder()), s.secret_width));
  fields->addWidget(secret_view);
  // Send and the RCON button after it are alternatives: render_confirm() shows Send when RCON is
  // connected and the other when it is not.
  send_ = new kit::button::Button("logs-send", inner);
  send_->label("Send").style(ButtonStyle::Primary).height(s.button_height).on_click([this] {
    send();
  });
  fields->addWidget(send_);
  connect_rcon_ = new kit::button::Button("logs-connect-rcon", inner);
  connect_rcon_->label("Connect RCON first")
      .style(ButtonStyle::Secondary)
      .height(s.button_height)
      .tooltip("Open the RCON tab to connect")
      .on_click([this] { ui::dispatch(this, keys::TabConsole::name); });
  fields->addWidget(connect_rcon_);
  auto* cancel = new kit::button::Button("logs-cancel", inner);
  cancel->label("Cancel").style(ButtonStyle::Ghost).height(s.button_height).on_click([this] {
    cancel_confirm();
  });
  fields->addWidget(cancel);
  fields->addStretch(1);
  lines->addLayout(fields);

  sends_to_ = text({}, inner);
  sends_to_->setObjectName("logs-sends-to");
  lines->addWidget(sends_to_);
  // Starts empty; render_confirm() fills it with one label per command.
  command_lines_ = new QVBoxLayout;
  command_lines_->setSpacing(0);
  lines->addLayout(command_lines_);
  confirm_->hide();
  // The strip always gets the height of its rows; the lines below give way.
  confirm_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LogPanel::build_body() {
  const auto& s = kLog;
  open_body();

  // render_body() shows one of these pages, or the list, at a time. The start button shares
  // toggle_listener() with the bar's toggle, so both follow the same rules.
  off_ = console::body_empty("log-off", console::kTerminalIcon, "Log listener is off", body_);
  empty_start_ = new kit::button::Button("log-empty-start");
  empty_start_->label("Start listening").tooltip("Start the log listener").on_click([this] {
    toggle_listener();
  });
  off_->primary(empty_start_);
  starting_ = console::body_empty("log-starting", console::kTerminalIcon,
                                  "Starting the log listener\u2026", body_);
  waiting_ = console::body_empty("log-waiting", console::kTerminalIcon, {}, body_);
  empty_getlog_ = new kit::button::Button("log-empty-getlog");
  // Asks for the focus in the address field, because opening the strip replaces the page that
  // holds this button with the blank one.
  empty_getlog_->label("Get log\u2026").on_click([this] { open_confirm(true); });
  waiting_->primary(empty_getlog_);
  stopping_ = console::body_empty("log-stopping", console::kTerminalIcon,
                                  "Stopping the log listener\u2026", body_);
  no_match_ = console::body_empty(
      "log-no-match", list_empty::icon_svg(list_empty::Icon::Magnifier).c_str(), {}, body_);
  auto* clear_filter = new kit::button::Button("log-clear-filter");
  clear_filter->label("Clear filter").height(s.button_height).on_click([this] {
    // The explicit `this->` is needed: the local button variable has the same name as the method
    // and hides it.
    this->clear_filter();
  });
  no_match_->secondary(clear_filter);
  add_pages({off_, starting_, waiting_, stopping_, no_match_});
  // While the Get log strip is open it says what to do; an empty state below it would be
  // squeezed into what is left.
  blank_ = new QWidget(body_);
  blank_->setObjectName("log-blank");
  body_->addWidget(blank_);
  close_body();
}

void LogPanel::build_footer() {
  const auto& s = kLog;
  auto* bar = add_bar(console::Bar::Border::Top, "logs-footer");
  // The bar keeps its side margins; only the vertical ones are replaced by the footer's own.
  const auto m = bar->row()->contentsMargins();
  bar->row()->setContentsMargins(m.left(), int(s.footer_inset_y), m.right(), int(s.footer_inset_y));
  counters_ = console::text_label({}, s.small, s.muted, bar);
  counters_->setObjectName("logs-counters");
  // The counter line grows with its numbers; with the Ignored policy its text does not set a
  // minimum width for the panel.
  counters_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->row()->addWidget(counters_, 1);
  counts_ = console::text_label({}, s.small, s.muted, bar);
  counts_->setObjectName("logs-counts");
  bar->row()->addWidget(counts_);
}

// ---- the line source

void LogPanel::update_visible() {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  if (!kept) {
    // The key goes together with the rows. If it stayed, the same key turning up later would end
    // the function early and leave the list empty.
    visible_.clear();
    visible_key_.reset();
    return;
  }
  // The key holds the filter, the id range and the address, everything the rows depend on.
  // Comparing the line count alone would miss a full buffer: 100 lines from id 20 span 20 to 120,
  // and after one line is dropped and one added there are still 100, but they span 21 to 121.
  VisibleKey key{filter_text_, kept->first_id(), kept->first_id() + kept->lines.size(),
                 server_->address};
  // render() calls this every time, so an unchanged key saves filtering all the kept lines again.
  if (visible_key_ == key) return;
  visible_ = visible_rows(kept->lines, filter_text_);
  visible_key_ = std::move(key);
}

std::size_t LogPanel::line_count() const {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  // Gives 0 once the server's lines are gone, even if `visible_` has not been refreshed yet.
  return kept ? visible_.size() : 0;
}

std::uint64_t LogPanel::line_id(std::size_t index) const {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  if (!kept || index >= visible_.size()) return 0;
  // Adding the dropped count keeps a line's id steady while older lines fall off the front. With
  // 20 dropped, the line at position 5 has id 25; after 3 more are dropped it sits at position 2
  // and still has id 25.
  return kept->dropped + visible_[index];
}

QString LogPanel::line_text(std::size_t index) const {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  // The last test covers indices older than the buffer: lines can be removed after the previous
  // update_visible(), and a stale index would then read past the end.
  if (!kept || index >= visible_.size() || visible_[index] >= kept->lines.size()) return {};
  return ui::qtext(copy_text(kept->lines[visible_[index]]));
}

void LogPanel::paint_line(QPainter& painter, std::size_t index, const QRectF& content) const {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  if (!kept || index >= visible_.size() || visible_[index] >= kept->lines.size()) return;
  const auto& row = kept->lines[visible_[index]];
  const auto& s = kLogRow;
  // The time gets a column of fixed width so that the messages line up. With a width of 60 and a
  // gap of 8, each message starts 68 from the left edge of the content.
  const QRectF time(content.left(), content.top(), s.time_width, content.height());
  console::paint_line_text(painter, time, ui::qtext(row.time), s.time);
  const QRectF rest = content.adjusted(s.time_width + s.gap, 0, 0, 0);
  console::paint_line_text(painter, rest, ui::qtext(row.text), kind_color(row.kind));
}

std::size_t LogPanel::kept_total() const {
  const auto* kept = server_ ? logs_->log_lines(server_->address) : nullptr;
  // Counts the lines before filtering, unlike line_count(). The difference tells an empty log from
  // a filter that matches nothing.
  return kept ? kept->lines.size() : 0;
}

// ---- operations

void LogPanel::server_changed() {
  // The open strip and the last status belong to the server just left, so neither may carry over
  // to the new one.
  confirm_open_ = false;
  status_.reset();
  update_visible();
}

bool LogPanel::port_valid() const {
  // Uses the same parser as port_changed(), so the start buttons are disabled exactly when that
  // parser rejects the field's text.
  return parse_port(port_->text()).has_value();
}

void LogPanel::port_changed() {
  const std::string cleaned = clean_port_text(port_->text());
  // The cleaned text is written back only when it differs, and silently, so that the correction
  // does not come back here as another edit.
  if (cleaned != port_->text()) port_->set_text_silently(cleaned);
  const auto port = parse_port(cleaned);
  port_->set_invalid(!port);
  // The preference changes only while the listener is off, so it cannot drift from a running one.
  // Comparing with the stored port avoids a save when an edit leaves the number as it was.
  if (port && logs_->listener_state() == ListenerState::Off && *port != logs_->prefs().port) {
    logs_->set_port(*port);
    (void)logs_->save_prefs();
  }
  render();
}

void LogPanel::upnp_changed(bool on) {
  // While the listener is not off the change is ignored, and the render() below sets the box back
  // to the stored preference.
  if (logs_->listener_state() == ListenerState::Off && on != logs_->prefs().upnp) {
    logs_->set_upnp(on);
    (void)logs_->save_prefs();
  }
  render();
}

void LogPanel::toggle_listener() {
  switch (logs_->listener_state()) {
    case ListenerState::Listening:
      logs_->stop();
      break;
    case ListenerState::Off:
      // The port is tested here as well as by the disabled buttons, because Enter in the port
      // field calls this directly.
      if (port_valid()) logs_->start();
      break;
    case ListenerState::Starting:
    // A start or stop under way is left to finish, so a second press does nothing.
    case ListenerState::Stopping:
      break;
  }
}

void LogPanel::stop_log() {
  if (!server_) return;
  // The reply can arrive after the panel is gone; the guarded pointer is then null and the
  // callback returns.
  QPointer<LogPanel> self(this);
  auto done = [self](const state::rcon::ExecResult& result) {
    if (!self) return;
    if (!result.ok) {
      self->status_ = StatusLine{fmt::format("Stop log failed: {}", result.text), false};
    } else if (!result.text.empty()) {
      self->status_ = StatusLine{fmt::format("Stop log sent. Server: {}", result.text), true};
    } else {
      self->status_ = StatusLine{"Stop log sent.", true};
    }
    self->render();
  };
  const auto refused =
      logs_->stop_log(server_->address, server_->engine == qlm_core::a2s::Engine::Source,
                      state::logs::over_rcon(rcon_, server_->id, logs_.get()), done);
  // A refusal comes back as a return value instead of a reply. Passing it to `done` puts it on the
  // same status line as a failed command.
  if (refused) done(state::rcon::ExecResult::error(*refused));
}

void LogPanel::open_confirm(bool focus_target) {
  if (!server_) return;
  const auto target = logs_->target_for(server_->address);
  const auto* found = std::get_if<state::logs::LogTarget>(&target);
  // Without a known target the field is emptied, so an address entered for another server is not
  // kept and the user has to type one.
  target_->set_text(found ? found->ip_text() : std::string());
  // An old result would otherwise stay on the server bar and read as the outcome of the new
  // request.
  status_.reset();
  confirm_open_ = true;
  render();
  // The focus is set last, so that nothing render() does, such as replacing the page that held the
  // clicked button, can move it away.
  if (focus_target) target_view_->setFocus(Qt::OtherFocusReason);
}

void LogPanel::cancel_confirm() {
  confirm_open_ = false;
  render();
}

std::uint16_t LogPanel::preview_port() const {
  return server_ ? logs_->target_port(server_->address) : 0;
}

std::vector<std::string> LogPanel::preview() const {
  if (!server_) return {};
  // Built from the raw field texts at each drawing of the open strip, so the commands listed
  // follow what is being typed.
  return preview_commands(target_->text(), secret_->text(),
                          server_->engine == qlm_core::a2s::Engine::Source,
                          logs_->start_info().has_value(), preview_port());
}

void LogPanel::send() {
  // Enter in the address or secret field calls this whatever the state of the Send button, so the
  // conditions are tested here too. `sending_` keeps a second request from starting before the
  // first is answered.
  if (!server_ || sending_ || !rcon_connected()) return;
  const auto target = qlm_core::text::trim(target_->text());
  // The longest dotted IPv4 text has 15 characters, four groups of three digits and three dots, so
  // anything longer is rejected without parsing.
  const auto ip = target.size() <= 15 ? state::logs::parse_ipv4(target) : std::nullopt;
  if (!ip) return;
  const bool source = server_->engine == qlm_core::a2s::Engine::Source;
  const auto secret_text = qlm_core::text::trim(secret_->text());
  std::optional<std::string> secret;
  // An empty field means no secret at all rather than an empty one, and other engines get none
  // even if the field still holds text.
  if (source && !secret_text.empty()) secret = std::string(secret_text);
  // Set before the request, because `done` may run before this function ends, as it does on a
  // refusal. Set afterwards, the flag would stay true and block later sends.
  sending_ = true;
  QPointer<LogPanel> self(this);
  auto done = [self](const state::rcon::ExecResult& result) {
    if (!self) return;
    // The strip closes on failure too; the reason then shows on the server bar, where Get log can
    // open it again.
    self->confirm_open_ = false;
    self->sending_ = false;
    if (!result.ok) {
      self->status_ = StatusLine{fmt::format("Get log failed: {}", result.text), false};
    } else if (!result.text.empty()) {
      self->status_ = StatusLine{fmt::format("Sent. Server: {}", result.text), true};
    } else {
      self->status_ = StatusLine{"Sent. Lines appear below once the server logs something.", true};
    }
    self->render();
  };
  const auto refused =
      logs_->get_log(server_->address, source, *ip, std::move(secret),
                     state::logs::over_rcon(rcon_, server_->id, logs_.get()), done);
  if (refused) done(state::rcon::ExecResult::error(*refused));
  // Shows "Sending…" while the reply is awaited; if `done` has already run, this draws the closed
  // strip again.
  render();
}

void LogPanel::clear_lines() {
  if (!server_) return;
  // The selection refers to lines that are about to go, so it is dropped before they are.
  list_->clear_selection();
  logs_->clear_lines(server_->address);
}

void LogPanel::clear_filter() {
  filter_->clear();
  // The button that was clicked sits on the no-match page, which gives way to the list once lines
  // show again, so the focus moves to the list instead of being lost with the button.
  list_->setFocus(Qt::OtherFocusReason);
}

// ---- drawing

void LogPanel::render() {
  // Comes first because the body and footer read `visible_`. The listener bar works without a
  // server and is drawn next; the parts after render_frame() dereference `server_`, so they must
  // not run unless it is set.
  update_visible();
  render_listener_bar();
  if (!render_frame()) return;
  render_server_bar();
  render_confirm();
  render_body();
  render_footer();
}

void LogPanel::render_listener_bar() {
  const auto& s = kLog;
  const auto state = logs_->listener_state();
  const auto& info = logs_->start_info();
  const auto& prefs = logs_->prefs();
  switch (state) {
    case ListenerState::Off:
      toggle_->label("Start listening").tooltip("Start the log listener").disabled(!port_valid());
      break;
    case ListenerState::Starting:
      toggle_->label("Starting\u2026").tooltip("Start the log listener").disabled(true);
      break;
    case ListenerState::Listening:
      toggle_->label("Stop").tooltip("Stop the log listener").disabled(false);
      break;
    case ListenerState::Stopping:
      toggle_->label("Stopping\u2026").tooltip("Start the log listener").disabled(true);
      break;
  }
  toggle_->style(state == ListenerState::Listening ? ButtonStyle::Secondary : ButtonStyle::Primary);
  const bool off = state == ListenerState::Off;
  // Once the listener runs the toggle stands for it: a focused port field hands it the focus.
  if (!off) ui::hand_over_focus(port_view_, toggle_);
  port_view_->setVisible(off);
  port_text_->setVisible(!off);
  // Until start information exists the text reads "auto"; afterwards it gives the port in use,
  // which matters when a random one was asked for.
  port_text_->set_text(info ? QString::number(info->local_port) : QStringLiteral("auto"));
  upnp_->set_checked(prefs.upnp);

  QString line;
  QColor dot = s.dot_off;
  QColor color = s.normal;
  switch (state) {
    case ListenerState::Off:
      // A failed start also ends in the Off state, so the stored error is what tells it from a
      // listener that is simply off.
      if (const auto& error = logs_->start_error()) {
        line = ui::qtext(*error);
        dot = s.dot_failed;
        color = s.error;
      } else {
        line = "Listener off";
      }
      break;
    case ListenerState::Starting:
      line = prefs.upnp ? "Starting\u2026 (UPnP discovery)" : "Starting\u2026";
      dot = s.dot_busy;
      break;
    case ListenerState::Listening: {
      std::string t = fmt::format("Listening on UDP {}", info ? info->local_port : 0);
      if (info && info->lan) t += fmt::format(" \u00b7 LAN {}", address_text(info->lan));
      if (info && info->public_ip) {
        // Senders outside have to use the router's port when there is a mapping. With local port
        // 27500 and external port 41000, a mapped listener shows 41000 and an unmapped one 27500.
        t += fmt::format(" \u00b7 public {}:{}", address_text(info->public_ip),
                         info->mapped ? info->external_port : info->local_port);
      }
      line = ui::qtext(t);
      dot = s.dot_on;
      break;
    }
    case ListenerState::Stopping:
      line = "Stopping\u2026";
      dot = s.dot_busy;
      break;
  }
  dot_->set_color(dot);
  state_text_->set_text(line);
  state_text_->set_colour(color);

  QString note;
  // The note belongs to a running listener with UPnP on. The start message wins over the UPnP
  // note, and with neither the label is hidden so it takes no room in the bar.
  if (state == ListenerState::Listening && prefs.upnp) {
    if (info && info->message && !info->message->empty()) {
      note = ui::qtext(*info->message);
    } else if (const auto& n = logs_->upnp_note(); n && !n->empty()) {
      note = ui::qtext(fmt::format("UPnP: {}", *n));
    }
  }
  upnp_note_->set_text(note);
  upnp_note_->setVisible(!note.isEmpty());
}

void LogPanel::render_server_bar() {
  const auto& s = kLog;
  const bool listening = logs_->listener_state() == ListenerState::Listening;
  const QString address = ui::qtext(server_->address);
  // The last command's result replaces the hint until the strip is opened again or another server
  // is selected.
  if (status_) {
    info_->set_text(ui::qtext(status_->text));
    info_->set_colour(status_->ok ? s.success : s.error);
  } else {
    info_->set_text(listening ? QStringLiteral("Lines from %1").arg(address)
                              : QStringLiteral("Start the listener, then Get log"));
    info_->set_colour(s.muted);
  }
  const QString tip = QStringLiteral("Get log: point %1 at this listener over RCON").arg(address);
  getlog_->tooltip(tip).disabled(!listening || server_->demo || confirm_open_);
  // Needs no listening test of its own, since its page is shown only while the listener is
  // listening.
  empty_getlog_->tooltip(tip).disabled(server_->demo || confirm_open_);
  // Unlike Get log, this needs RCON already connected: Get log opens a strip that can offer the
  // connection, while Stop log sends at once.
  stoplog_->disabled(!listening || server_->demo || !rcon_connected());
  autoscroll_->set_checked(list_->follow());
  clear_->disabled(kept_total() == 0);
}

void LogPanel::render_confirm() {
  // Sent or cancelled, the strip gives a focus it held back to Get log, which opened it.
  if (!confirm_open_) ui::hand_over_focus(confirm_, getlog_);
  confirm_->setVisible(confirm_open_);
  if (!confirm_open_) return;
  const bool connected = rcon_connected();
  const auto target = qlm_core::text::trim(target_->text());
  const auto secret = qlm_core::text::trim(secret_->text());
  const bool target_ok = persist::logs::is_ipv4(target);
  const bool secret_ok = secret.empty() || state::logs::valid_secret(secret);
  send_->setVisible(connected);
  connect_rcon_->setVisible(!connected);
  send_->label(sending_ ? "Sending\u2026" : "Send").disabled(!target_ok || !secret_ok || sending_);
  confirm_port_->set_text(QStringLiteral(": %1").arg(preview_port()));

  const bool found =
      std::holds_alternative<state::logs::LogTarget>(logs_->target_for(server_->address));
  // A target LogsState knows is enough for the heading and commands, even while the typed address
  // is incomplete.
  const bool heading = target_ok || found;
  sends_to_->setVisible(heading);
  sends_to_->set_text(QStringLiteral("Sends over RCON to %1:").arg(ui::qtext(server_->address)));
  auto commands = heading ? preview() : std::vector<std::string>{};
  // render() runs on each keystroke and on new log lines, so the labels are remade only when the
  // commands differ.
  if (commands == shown_commands_) return;
  shown_commands_ = std::move(commands);
  // takeAt() hands over the layout item, and deleting the item does not delete its widget, so both
  // are deleted. It returns null once the layout is empty, which ends the loop.
  while (auto* item = command_lines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& c : shown_commands_) {
    auto* l = console::text_label(ui::qtext(c), kLog.mono, kLog.command, confirm_);
    l->setObjectName("logs-command");
    command_lines_->addWidget(l);
  }
}

void LogPanel::render_body() {
  const auto total = kept_total();
  // Kept lines take precedence over the listener's state: after a stop they stay readable, and the
  // state pages appear only when there are none.
  QWidget* shown = list_;
  if (total == 0 && confirm_open_) {
    shown = blank_;
  } else if (total == 0) {
    switch (logs_->listener_state()) {
      case ListenerState::Off: {
        const auto& error = logs_->start_error();
        off_->text(error ? QStringLiteral("It stopped: %1").arg(ui::qtext(*error)) : QString());
        empty_start_->disabled(!port_valid());
        shown = off_;
        break;
      }
      case ListenerState::Starting:
        shown = starting_;
        break;
      case ListenerState::Listening:
        waiting_->set_title(
            QStringLiteral("Waiting for log lines from %1").arg(ui::qtext(server_->address)));
        shown = waiting_;
        break;
      case ListenerState::Stopping:
        shown = stopping_;
        break;
    }
  } else if (visible_.empty()) {
    no_match_->set_title(
        QStringLiteral("No lines match \u201c%1\u201d").arg(ui::qtext(filter_text_)));
    shown = no_match_;
  }
  // Start listening goes with its page; the toggle stands for the listener from then on.
  if (shown != off_) ui::hand_over_focus(off_, toggle_);
  show_page(shown);
  list_->set_label(QStringLiteral("Server log, %1 lines").arg(total));
  // A hidden list is not refreshed; the render() that brings it back does it.
  if (shown == list_) list_->refresh();
}

void LogPanel::render_footer() {
  const auto& c = logs_->counters();
  if (logs_->listener_state() == ListenerState::Listening) {
    counters_->set_text(ui::qtext(fmt::format(
        "Received {} \u00b7 lines {} \u00b7 dropped {} \u00b7 rejected {} \u00b7 rate-limited {} "
        "\u00b7 malformed {} \u00b7 keep-alives {}/{}",
        c.received, c.lines, c.dropped, c.rejected, c.rate_limited, c.malformed,
        c.keepalive_replies, c.keepalives_sent)));
  } else {
    counters_->set_text("Listener off");
  }
  const auto total = kept_total();
  // With 300 lines kept and 12 passing the filter this reads "12 of 300". When all of them pass it
  // shows the fill level instead, such as "300/5000" for a cap of 5000.
  counts_->set_text(visible_.size() != total
                        ? QStringLiteral("%1 of %2").arg(visible_.size()).arg(total)
                        : QStringLiteral("%1/%2").arg(total).arg(logs_->log_cap()));
}

}  // namespace panels::log

/*
 * Drives a LogPanel in a window and checks its listener bar, its list of log lines and the strip
 * that tells a game server to send its log here. The lines come as UDP datagrams from the
 * fixture's sender, while Get log and Stop log go as commands over RCON to fake Source and GoldSrc
 * servers. Listener changes and command replies arrive through the event loop, so each is awaited
 * before the widgets are read. Settings are checked in the stored file as well as in the widgets.
 * A second fixture adds a UPnP gateway whose delays make the short-lived states visible.
 */
#include "panels/log/log_panel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "fixture.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/text_input/text_input.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "persist/logs/log_prefs.h"
#include "support/a11y_events.h"
#include "support/selection_for_tests.h"
#include "ui/focus.h"

namespace {

using namespace views_test;
using panels::log::LogPanel;
using state::logs::ListenerState;

// These labels are also lookup keys: input() finds a field by "input-" and its label, so a changed
// label in the panel must be changed here too.
constexpr const char* kPortField = "Log listener UDP port, empty for a random port";
constexpr const char* kTarget = "Address the server sends its log to";
constexpr const char* kSecret = "sv_logsecret (optional, Source)";

// Shows a LogPanel over the fixture's browser and log state, with no server selected and the
// listener off.
class LogPanelTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    panel = new LogPanel(browser.get(), logs);
    show(panel);
  }
  QString label(const char* id) const { return find<kit::label::Label>(id)->text(); }
  bool shown(const char* id) const {
    auto* w = find(id);
    return w && w->isVisible();
  }
  // Commands the server received apart from the RCON state's own login check and "status".
  template <typename Server>
  static std::vector<std::string> commands(const Server& server) {
    std::vector<std::string> out;
    for (auto& c : server.commands())
      if (c != "status" && !c.starts_with("echo ")) out.push_back(c);
    return out;
  }
  std::vector<std::string> preview_lines() const {
    std::vector<std::string> out;
    // The preview's labels share one object name, so findChildren collects them as a group. Hidden
    // ones are skipped because they are not part of the current preview.
    for (auto* l : panel->findChildren<kit::label::Label*>("logs-command"))
      if (l->isVisible()) out.push_back(l->text().toStdString());
    return out;
  }

  // The same widget as the fixture's `view`; a test that deletes the view has to assign this
  // again.
  LogPanel* panel = nullptr;
};

TEST_F(LogPanelTest, PortFieldKeepsDigitsStoresValidPortsOnlyWhileOffAndEnterStarts) {
  select(source.address());
  struct Case {
    const char* typed;
    const char* field;
    bool valid;
    // Carries over between cases: after 12345 is stored, the refused "80" and "1023" leave it at
    // 12345, and the empty field then stores 0.
    std::uint16_t stored;  // the port in logs.json afterwards
  };
  const Case cases[] = {
      {"80a80", "8080", true, 8080},                         // 8080 is a valid port
      {"1234567", "12345", true, 12345},                     // a sixth digit is dropped
      {"80", "80", false, 12345},                            // below 1024: marked, not stored
      {"1023", "1023", false, 12345},    {"", "", true, 0},  // empty: a random port
      {"27a50", "2750", true, 2750},
  };
  // The cases share one field and one file, so their order matters. An invalid port must also
  // block the start button, not just mark the field.
  for (const auto& c : cases) {
    type_into(kPortField, c.typed);
    EXPECT_EQ(panel->port_input()->text(), c.field) << c.typed;
    EXPECT_EQ(panel->port_input()->invalid(), !c.valid) << c.typed;
    EXPECT_EQ(button("logs-toggle")->disabled(), !c.valid) << c.typed;
    EXPECT_EQ(persist::logs::load(dir.path()).port, c.stored) << c.typed;
  }
  // Enter takes another path than the button, so it has to refuse an invalid port by itself.
  type_into(kPortField, "80");
  press(Qt::Key_Return);
  EXPECT_EQ(logs->listener_state(), ListenerState::Off);
  EXPECT_TRUE(shown("log-off"));
  EXPECT_TRUE(button("log-empty-start")->disabled());
  grab("log_port_invalid");

  // A free port, typed and started with Enter.
  type_into(kPortField, "");
  press(Qt::Key_Return);
  EXPECT_NE(logs->listener_state(), ListenerState::Off);
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  const auto port = *logs->local_port();
  // While listening the editable field gives way to a plain label, so the port cannot be edited
  // under a running listener.
  EXPECT_FALSE(input(kPortField)->isVisible());
  EXPECT_EQ(label("logs-port"), QString::number(port));
  // Then " · LAN …" where this machine has one.
  EXPECT_TRUE(label("logs-state").startsWith(QStringLiteral("Listening on UDP %1").arg(port)));
  EXPECT_EQ(*button("logs-toggle")->caption(), "Stop");
  EXPECT_TRUE(shown("log-waiting"));
  EXPECT_EQ(find<kit::empty_state::EmptyState>("log-waiting")->title(),
            QStringLiteral("Waiting for log lines from %1")
                .arg(QString::fromStdString(source.address())));
  EXPECT_TRUE(label("logs-counters").startsWith("Received 0 \u00b7 lines 0"));

  // The UPnP switch is dropped while the listener runs.
  click("logs-upnp");
  // Both the box and the stored setting must stay off: a box that flipped without being stored
  // would show a setting that is not in force.
  EXPECT_FALSE(find<kit::checkbox::Checkbox>("logs-upnp")->checked());
  EXPECT_FALSE(persist::logs::load(dir.path()).upnp);
  grab("log_listening");

  click("logs-toggle");
  // Stopping is asynchronous, and the UPnP switch takes clicks again only once the state is Off.
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
  settle();
  EXPECT_EQ(label("logs-counters"), "Listener off");
  click("logs-upnp");
  EXPECT_TRUE(find<kit::checkbox::Checkbox>("logs-upnp")->checked());
  EXPECT_TRUE(persist::logs::load(dir.path()).upnp);
}

TEST_F(LogPanelTest, TheUsersFirstEditOfASavedPortCounts) {
  // A panel made over a saved port shows it; emptying the field is the user's first edit.
  logs->set_port(58040);
  // Puts the port in the file, so that the 0 expected below can only come from the user's edit.
  ASSERT_TRUE(logs->save_prefs());
  // The log state is kept on purpose, so make_logs is not used here. show() must follow to replace
  // the deleted `view`, which TearDown would otherwise delete again.
  delete view;
  panel = new LogPanel(browser.get(), logs);
  show(panel);
  select(source.address());
  EXPECT_EQ(panel->port_input()->text(), "58040");
  type_into(kPortField, "");
  EXPECT_EQ(panel->port_input()->text(), "");
  // Emptying the field has to overwrite the saved 58040 with 0, not pass as the field's untouched
  // first state.
  EXPECT_EQ(persist::logs::load(dir.path()).port, 0);
  type_into(kPortField, "58041");
  EXPECT_EQ(persist::logs::load(dir.path()).port, 58041);
}

TEST_F(LogPanelTest, APortInUseShowsTheErrorInTheBarAndTheEmptyState) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, and the open socket then holds it for the whole
  // test, so the listener's own bind to that port fails.
  asio::ip::udp::socket taken(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  select(source.address());
  type_into(kPortField, QString::number(taken.local_endpoint().port()));
  click("logs-toggle");
  // The state was already Off before the click, so waiting for Off alone would end at once; the
  // error is what marks the failed start.
  ASSERT_TRUE(pump_until(
      [&] { return logs->listener_state() == ListenerState::Off && logs->start_error(); }));
  settle();
  const QString error = QString::fromStdString(*logs->start_error());
  EXPECT_EQ(label("logs-state"), error);
  EXPECT_EQ(find<kit::empty_state::EmptyState>("log-off")->title(), "Log listener is off");
  grab("log_start_failed");
}

TEST_F(LogPanelTest, SentLinesAppearFilterSelectCopyAndClear) {
  select(sender_address());
  EXPECT_TRUE(shown("log-off"));
  EXPECT_EQ(label("logs-info"), "Start the listener, then Get log");
  start_listener();
  const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), *logs->local_port());
  sender.send_plain(
      "L 12/16/2026 - 21:04:05: \"a<1><STEAM_1:0:1><CT>\" killed \"b<2><STEAM_1:0:2><TERRORIST>\" "
      "with \"ak47\"",
      to);
  sender.send_plain("L 12/16/2026 - 21:04:06: \"a<1><STEAM_1:0:1><CT>\" say \"Kill them\"", to);
  sender.send_plain("L 12/16/2026 - 21:04:07: \"c<3><STEAM_1:0:3><>\" disconnected", to);
  // The three datagrams arrive one by one, so the count is awaited before the list is read.
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 3; }));
  settle();
  EXPECT_TRUE(panel->list()->isVisible());
  EXPECT_EQ(label("logs-counts"), "3/5000");
  EXPECT_EQ(label("logs-info"),
            QStringLiteral("Lines from %1").arg(QString::fromStdString(sender_address())));
  // The shown line drops the "L", the date and the dash and keeps the time. Index 1 is the second
  // line sent.
  EXPECT_EQ(panel->line_text(1).toStdString(),
            "21:04:06 \"a<1><STEAM_1:0:1><CT>\" say \"Kill them\"");
  grab("log_lines");

  // The filter: trimmed and lower-cased, by kind word or by text.
  type_into("Filter log lines", "  KILL ");
  EXPECT_EQ(panel->filter(), "kill");
  EXPECT_EQ(panel->line_count(), 2u);
  EXPECT_EQ(label("logs-counts"), "2 of 3");
  // Select all and copy from the list, with the keys.
  click(panel->list());
  press(Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_C, Qt::ControlModifier);
  // Copying takes the filtered lines, not the stored three, and puts no line break after the last
  // one, or the split would give three parts.
  EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 2);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("21:04:05 "));
  grab("log_filtered");

  type_into("Filter log lines", "nothing");
  EXPECT_TRUE(shown("log-no-match"));
  EXPECT_EQ(find<kit::empty_state::EmptyState>("log-no-match")->title(),
            "No lines match \u201cnothing\u201d");
  EXPECT_EQ(label("logs-counts"), "0 of 3");
  grab("log_no_match");
  click("log-clear-filter");
  EXPECT_EQ(panel->filter_input()->text(), "");
  EXPECT_EQ(panel->line_count(), 3u);
  EXPECT_TRUE(panel->list()->hasFocus());

  // Clear: the lines go, their ids are not reused.
  click("logs-clear");
  EXPECT_TRUE(shown("log-waiting"));
  EXPECT_TRUE(button("logs-clear")->disabled());
  sender.send_plain("L 12/16/2026 - 21:04:08: World triggered \"Round_Start\"", to);
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 1; }));
  // The first three lines had the ids 0, 1 and 2, so the next one is 3 although the list was
  // emptied in between.
  EXPECT_EQ(panel->line_id(0), 3u);
}

TEST_F(LogPanelTest, GetLogStripSendsTheExactSourceCommandsOnceAndStopLogReleases) {
  select(source.address());
  start_listener();
  const auto port = std::to_string(*logs->local_port());
  // Stop log needs a session to send through, whereas Get log can be opened without one: its strip
  // offers the connect button instead of Send.
  EXPECT_TRUE(button("logs-stoplog")->disabled());  // RCON not connected
  click("logs-getlog");
  ASSERT_TRUE(panel->confirm_open());
  EXPECT_TRUE(button("logs-getlog")->disabled());
  EXPECT_EQ(panel->target_input()->text(), "127.0.0.1");
  EXPECT_TRUE(shown("logs-connect-rcon"));
  EXPECT_FALSE(shown("logs-send"));
  EXPECT_EQ(preview_lines(),
            (std::vector<std::string>{"log on", "logaddress_add 127.0.0.1:" + port}));
  // Enter without a connected session does nothing.
  QTest::mouseClick(input(kTarget), Qt::LeftButton);
  press(Qt::Key_Return);
  EXPECT_TRUE(panel->confirm_open());
  EXPECT_FALSE(panel->sending());
  grab("log_confirm_no_rcon");

  connect_rcon(source.address());
  EXPECT_TRUE(shown("logs-send"));
  EXPECT_FALSE(button("logs-stoplog")->disabled());
  struct Case {
    const char* secret;
    bool valid;
  };
  // Zero, eleven digits and a letter are refused. "007" passes, and its zeros must survive: the
  // preview and the sent command both carry it as typed.
  for (const auto& c :
       {Case{"0", false}, Case{"12345678901", false}, Case{"12a", false}, Case{"007", true}}) {
    type_into(kSecret, c.secret);
    EXPECT_EQ(panel->secret_input()->invalid(), !c.valid) << c.secret;
    EXPECT_EQ(button("logs-send")->disabled(), !c.valid) << c.secret;
  }
  // The secret's command appears only when one is entered, and it comes before the other two.
  EXPECT_EQ(preview_lines(), (std::vector<std::string>{"sv_logsecret 007", "log on",
                                                       "logaddress_add 127.0.0.1:" + port}));
  // A host name is not accepted as the target. The preview empties as well, so no command is shown
  // that could not be sent.
  type_into(kTarget, "host.example");
  EXPECT_TRUE(panel->target_input()->invalid());
  EXPECT_TRUE(button("logs-send")->disabled());
  EXPECT_TRUE(preview_lines().empty());
  press(Qt::Key_Return);
  EXPECT_FALSE(panel->sending());
  type_into(kTarget, "127.0.0.1");
  grab("log_confirm");

  // A double Send starts one Get log.
  click("logs-send");
  // Goes through QTest directly because click() would fail the test if the button had already gone
  // after the first click.
  QTest::mouseClick(button("logs-send"), Qt::LeftButton);
  ASSERT_TRUE(pump_until([&] { return !panel->sending(); }));
  settle();
  // An exact comparison: a second run would have left each command in the list twice.
  EXPECT_EQ(commands(source), (std::vector<std::string>{"sv_logsecret 007", "log on",
                                                        "logaddress_add 127.0.0.1:" + port}));
  EXPECT_FALSE(panel->confirm_open());
  ASSERT_TRUE(panel->status());
  EXPECT_EQ(panel->status()->text, "Sent. Lines appear below once the server logs something.");
  EXPECT_TRUE(panel->status()->ok);
  EXPECT_EQ(label("logs-info").toStdString(), panel->status()->text);
  grab("log_sent");

  source.set_output("logaddress_del 127.0.0.1:" + port, "Deleted.");
  click("logs-stoplog");
  // A status is already there from Get log, so the wait is for its text to change, not for a
  // status to appear.
  ASSERT_TRUE(pump_until([&] {
    return panel->status()->text != "Sent. Lines appear below once the server logs something.";
  }));
  EXPECT_EQ(commands(source).back(), "logaddress_del 127.0.0.1:" + port);
  EXPECT_EQ(panel->status()->text, "Stop log sent. Server: Deleted.");

  // A reply longer than the bar is cut with an ellipsis before the filter field, and read
  // whole by assistive technology.
  std::string lines;
  // Twenty lines of 20 or 21 characters make 411, far beyond the 100 awaited below. The earlier
  // status has 31 characters, so that wait cannot end on the old text.
  for (int i = 1; i <= 20; ++i) lines += "line " + std::to_string(i) + " of the reply\n";
  source.set_output("logaddress_del 127.0.0.1:" + port, lines);
  click("logs-stoplog");
  ASSERT_TRUE(pump_until([&] { return panel->status()->text.size() > 100; }));
  settle();
  auto* info = find<kit::label::Label>("logs-info");
  auto* filter = find<QWidget>("input-Filter log lines");
  EXPECT_LE(info->geometry().right(), filter->geometry().left());
  EXPECT_TRUE(info->shown_text().endsWith(QChar(0x2026))) << info->shown_text().toStdString();
  // The label keeps the whole text and shortens only what it paints, so shown_text() and text()
  // differ here.
  EXPECT_EQ(info->text().toStdString(), panel->status()->text);
  // Sending the tooltip event directly replaces hovering and its delay. sendEvent returns after
  // delivery, so the tooltip can be checked on the next line.
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 5), info->mapToGlobal(QPoint(20, 5)));
  QApplication::sendEvent(info, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(info), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(info)->text(), info->text());
  grab("log_long_reply");

  // Another server: the result line goes.
  select(goldsrc.address());
  // The result belongs to the server it was sent to and would mislead under another one.
  EXPECT_FALSE(panel->status());
}

// Sent with Enter or cancelled from the keys, the Get log strip gives the focus it held to
// Get log, which opened it, and not to whatever follows the strip.
TEST_F(LogPanelTest, TheGetLogStripLeavesTheFocusOnGetLog) {
  select(source.address());
  start_listener();
  connect_rcon(source.address());
  // One way of leaving the strip: the field that takes the focus first and the keys pressed from
  // there.
  struct Case {
    const char* how;
    const char* field;  // clicked first
    std::vector<Qt::Key> keys;
  };
  const Case cases[] = {
      {"Enter in Log to", kTarget, {Qt::Key_Return}},
      {"Enter in the secret", kSecret, {Qt::Key_Return}},
      {"Tab to Cancel and Enter", kSecret, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}},
  };
  // Each round opens the strip again over the same session, so a round must close it before the
  // next can start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    click("logs-getlog");
    ASSERT_TRUE(panel->confirm_open());
    click(input(c.field));
    for (Qt::Key k : c.keys) stroke(k);
    // Sending closes the strip only after the event loop has run, while the focus is checked after
    // it has closed.
    ASSERT_TRUE(pump_until([&] { return !panel->confirm_open(); }));
    settle();
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, button("logs-getlog"))
        << "on " << (focused ? focused->objectName().toStdString() : "nothing");
    // The strip was left by keyboard, so the focus mark has to be visible on Get log too, not just
    // the focus itself.
    EXPECT_TRUE(ui::focus_visible(focused));
  }
}

TEST_F(LogPanelTest, GoldSrcGetLogOverUdpIgnoresTheSecretAndARefusedSecretFailsOnSource) {
  select(goldsrc.address());
  start_listener();
  const auto port = std::to_string(*logs->local_port());
  connect_rcon(goldsrc.address());
  click("logs-getlog");
  type_into(kSecret, "99");
  // GoldSrc takes the address and the port as two words, where Source takes them joined by a
  // colon. The secret 99 is valid, yet no sv_logsecret line appears.
  EXPECT_EQ(preview_lines(),
            (std::vector<std::string>{"log on", "logaddress_add 127.0.0.1 " + port}));
  click("logs-send");
  // No status exists before this send, so its first appearance marks the end of the command run.
  ASSERT_TRUE(pump_until([&] { return panel->status().has_value(); }));
  EXPECT_TRUE(panel->status()->ok) << panel->status()->text;
  EXPECT_EQ(commands(goldsrc),
            (std::vector<std::string>{"log on", "logaddress_add 127.0.0.1 " + port}));

  // Source: Enter with an invalid secret runs Get log, which refuses it.
  select(source.address());
  connect_rcon(source.address());
  click("logs-getlog");
  // The Send button is disabled for an invalid secret, but Enter still reaches Get log, which has
  // its own check.
  type_into(kSecret, "0");
  press(Qt::Key_Return);
  // Read without pumping, because the refusal needs no reply from the server; the empty command
  // list below confirms that nothing went out.
  ASSERT_TRUE(panel->status());
  EXPECT_EQ(panel->status()->text, "Get log failed: sv_logsecret must be a number");
  EXPECT_FALSE(panel->status()->ok);
  EXPECT_FALSE(panel->confirm_open());
  EXPECT_TRUE(commands(source).empty());
  grab("log_failed");
}

TEST_F(LogPanelTest, TheLineListTellsItsNameOnlyWhenTheNameChanges) {
  select(sender_address());
  // Made after the selection, so the name change that selecting a server may cause is not counted.
  A11yEvents seen;
  // Starting the listener redraws the tab many times; its count of lines stays 0.
  start_listener();
  EXPECT_EQ(panel->list()->accessibleName(), "Server log, 0 lines");
  EXPECT_EQ(seen.count(panel->list(), QAccessible::NameChanged), 0);
  const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), *logs->local_port());
  sender.send_plain("L 12/16/2026 - 21:04:08: World triggered \"Round_Start\"", to);
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 1; }));
  settle();
  EXPECT_EQ(panel->list()->accessibleName(), "Server log, 1 lines");
  // One new line changes the count in the name from 0 to 1, which must be announced once however
  // often the tab redraws.
  EXPECT_EQ(seen.count(panel->list(), QAccessible::NameChanged), 1);
}

TEST_F(LogPanelTest, NoServerAndDemoRows) {
  // The first round's answers may focus a row of their own; let it end first.
  ASSERT_TRUE(pump_until([&] { return !browser->active_list().running(); }));
  settle();
  model::list::SelectionForTests::reset(browser->active_list().list());
  // The selection was reset behind the browser's back, so the panel learns of it only through this
  // notification.
  browser->notify();
  settle();
  EXPECT_TRUE(shown("log-empty"));
  EXPECT_TRUE(shown("logs-toggle"));  // the listener bar stays
  EXPECT_FALSE(shown("logs-getlog"));
  grab("log_no_server");

  select_demo();
  // Guards the checks below: they mean something only if the selected row really is the demo one.
  ASSERT_TRUE(panel->server() && panel->server()->demo);
  start_listener();
  // The listener runs here, so the buttons are disabled because of the demo row and not because
  // the listener is off.
  EXPECT_TRUE(button("logs-getlog")->disabled());
  EXPECT_TRUE(button("logs-stoplog")->disabled());
  EXPECT_TRUE(button("log-empty-getlog")->disabled());
}

// The listener bar through Starting, Listening with a UPnP note and Stopping, against a
// gateway that takes its time.
class LogPanelUpnpTest : public LogPanelTest {
 protected:
  void SetUp() override {
    LogPanelTest::SetUp();
    // Replaces the log state from the base SetUp and deletes its panel, hence the new panel right
    // after. The base has to run first, since make_logs needs the browser.
    make_logs(gateway_options(gateway));
    panel = new LogPanel(browser.get(), logs);
    show(panel);
  }
  // Destroyed before the base fixture's members, which works because TearDown has stopped the log
  // state by then.
  fakes::UpnpGateway gateway;
};

TEST_F(LogPanelUpnpTest, BarShowsDiscoveryAMissingGatewayAndStopping) {
  select(source.address());
  // Switched on before the start, since the switch ignores clicks while the listener runs.
  click("logs-upnp");
  ASSERT_TRUE(persist::logs::load(dir.path()).upnp);
  // Holds discovery up long enough for the checks below to see Starting, which would otherwise
  // pass too quickly.
  gateway.stall_description(std::chrono::milliseconds(600));
  click("logs-toggle");
  ASSERT_EQ(logs->listener_state(), ListenerState::Starting);
  EXPECT_EQ(label("logs-state"), "Starting\u2026 (UPnP discovery)");
  EXPECT_EQ(*button("logs-toggle")->caption(), "Starting\u2026");
  EXPECT_TRUE(button("logs-toggle")->disabled());
  EXPECT_EQ(label("logs-port"), "auto");
  // The counters say "Listener off" until Listening is reached, even though the start is under
  // way.
  EXPECT_EQ(label("logs-counters"), "Listener off");
  EXPECT_TRUE(shown("log-starting"));
  EXPECT_FALSE(shown("logs-upnp-note"));
  grab("log_starting");

  // The description never comes: the listener runs without a mapping and says why.
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  // The note must show this message word for word, so its presence is asserted before it is
  // dereferenced.
  ASSERT_TRUE(logs->start_info() && logs->start_info()->message);
  EXPECT_TRUE(shown("logs-upnp-note"));
  EXPECT_EQ(label("logs-upnp-note"), QString::fromStdString(*logs->start_info()->message));
  EXPECT_TRUE(label("logs-upnp-note").startsWith("UPnP: "));
  grab("log_upnp_note");

  click("logs-toggle");
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
  settle();
  EXPECT_FALSE(shown("logs-upnp-note"));

  // Mapped this time; the router takes its time to remove the mapping.
  gateway.stall_description(std::chrono::milliseconds(0));
  // Delaying the answer by 800 ms keeps the listener in Stopping long enough to look at the bar.
  gateway.set_default("DeletePortMapping", {0, "", std::chrono::milliseconds(800)});
  click("logs-toggle");
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  // Without a mapping there would be nothing to remove on stop, and the delay set above would not
  // come into play.
  ASSERT_TRUE(logs->start_info() && logs->start_info()->mapped);
  click("logs-toggle");
  ASSERT_EQ(logs->listener_state(), ListenerState::Stopping);
  EXPECT_EQ(label("logs-state"), "Stopping\u2026");
  EXPECT_EQ(*button("logs-toggle")->caption(), "Stopping\u2026");
  EXPECT_TRUE(button("logs-toggle")->disabled());
  EXPECT_TRUE(shown("log-stopping"));
  grab("log_stopping");
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
  // One call for two stops: the first run had no mapping to remove, the second removed its own.
  EXPECT_EQ(gateway.calls("DeletePortMapping").size(), 1u);
}

// A description without end: the client stops reading at its size limit, the listener runs
// and the note says why there is no mapping.
TEST_F(LogPanelUpnpTest, AnEndlessDescriptionIsANoteNotAHang) {
  select(source.address());
  click("logs-upnp");
  gateway.set_description(fakes::UpnpGateway::description(), fakes::UpnpGateway::Send::Endless);
  click("logs-toggle");
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  // The limit is 128 times 1024 bytes. The note names both the address and the limit, so the user
  // can tell an oversized answer from a silent gateway.
  EXPECT_EQ(label("logs-upnp-note").toStdString(),
            "UPnP: no gateway found (the gateway description at " + gateway.location() +
                " is larger than 131072 bytes)");
  // Shows that the client closed the connection itself instead of reading on; the gateway notices
  // this a little later, hence the wait.
  EXPECT_TRUE(pump_until([&] { return gateway.hangups() == 1; }));
  click("logs-toggle");
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
}

}  // namespace

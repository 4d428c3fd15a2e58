/*
 * Drives a ChatPanel in a real window against fake game servers and checks what it shows, sends
 * and keeps. Chat comes in as UDP log lines from the fixture's sender to the log listener, and
 * goes out as `say` or `say_team` over an RCON session. The two directions are independent, so the
 * tests bring up the listener, the session or both as they need. Steps that cross the network are
 * awaited with pump_until before the widgets are read, because the replies arrive through the Qt
 * event loop.
 */
#include "panels/chat/chat_panel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "fixture.h"
#include "keys/actions.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/text_input/text_input.h"
#include "ui/action.h"

namespace {

using namespace views_test;
using panels::chat::ChatPanel;
using state::logs::ListenerState;

// The field's label doubles as its lookup key: type_into finds the widget named "input-Chat
// message".
constexpr const char* kMessage = "Chat message";

// Puts a ChatPanel in the fixture's window and counts the tab actions it triggers, so a test can
// tell that a button asked for another tab although no tab bar exists here.
class ChatPanelTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    panel = new ChatPanel(browser.get(), logs);
    show(panel);
    ui::on_action<keys::TabLog>(&window, [this] { ++log_tab; });
    ui::on_action<keys::TabConsole>(&window, [this] { ++console_tab; });
  }
  // A missing widget counts as not shown. isVisible() is also false when a parent is hidden, so a
  // child of a hidden empty state is reported as not shown too.
  bool shown(const char* id) const {
    auto* w = find(id);
    return w && w->isVisible();
  }
  // The id must name an existing label, since the result of find is used unchecked.
  QString label(const char* id) const { return find<kit::label::Label>(id)->text(); }
  kit::empty_state::EmptyState* state(const char* id) const {
    return find<kit::empty_state::EmptyState>(id);
  }
  // Chat commands the server received.
  template <typename Server>
  static std::vector<std::string> says(const Server& server) {
    std::vector<std::string> out;
    // The prefix "say" matches `say_team` as well, and drops the other commands the RCON state
    // sends by itself, such as "status".
    for (auto& c : server.commands())
      if (c.starts_with("say")) out.push_back(c);
    return out;
  }

  // Points at the same widget as the fixture's `view`, which TearDown deletes, so it must not be
  // deleted here.
  ChatPanel* panel = nullptr;
  int log_tab = 0;
  int console_tab = 0;
};

TEST_F(ChatPanelTest, EmptyStatesFollowTheListenerAndTheServersLog) {
  // The sender's address is a favourite with no RCON server behind it, so the incoming side can be
  // followed while sending stays off.
  select(sender_address());
  ASSERT_TRUE(shown("chat-off"));
  EXPECT_TRUE(shown("chat-offline"));
  EXPECT_EQ(label("chat-offline"), "Sending is off until RCON is connected.");
  grab("chat_off");
  click(state("chat-off")->findChild<QWidget*>("chat-open-log"));
  EXPECT_EQ(log_tab, 1);
  click("chat-open-rcon");
  EXPECT_EQ(console_tab, 1);

  click("chat-start-listening");
  // The state has to leave Off with the click itself; reaching Listening takes longer and is
  // awaited.
  EXPECT_NE(logs->listener_state(), ListenerState::Off);
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  ASSERT_TRUE(shown("chat-waiting"));
  EXPECT_TRUE(state("chat-waiting")->isVisible());
  grab("chat_waiting");

  // The port is dereferenced unchecked, which is why this stands after the wait for Listening.
  const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), *logs->local_port());
  // A log line that is not chat: it proves the server's log arrives, which moves the panel from
  // "chat-waiting" to "chat-none" without adding a line.
  sender.send_plain("L 12/16/2026 - 21:04:05: World triggered \"Round_Start\"", to);
  ASSERT_TRUE(pump_until([&] { return shown("chat-none"); }));
  grab("chat_none");
  sender.send_plain(
      "L 12/16/2026 - 21:04:06: \"p1<1><STEAM_1:0:1><CT>\" say_team \"hi \xE2\x80\xAE there\"", to);
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 1; }));
  settle();
  EXPECT_TRUE(panel->list()->isVisible());
  EXPECT_FALSE(shown("chat-notice"));  // the server's own chat reaches the listener
  // Bidi controls never reach the screen or the clipboard.
  const QString text = panel->line_text(0);
  // The bytes E2 80 AE are U+202E. Removing it leaves the spaces on both sides, hence the two
  // blanks between "hi" and "there".
  EXPECT_TRUE(text.endsWith("(TEAM) p1: hi  there")) << text.toStdString();
  // The click gives the list the focus, so that Ctrl+A and Ctrl+C reach it and not another field.
  click(panel->list());
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  grab("chat_lines");
}

TEST_F(ChatPanelTest, SendsCleanedCappedMessagesWithHistoryAndTeamOnSourceOnly) {
  select(source.address());
  connect_rcon(source.address());
  ASSERT_TRUE(shown("input-Chat message"));
  EXPECT_TRUE(find<kit::button::Button>("chat-send")->disabled());
  EXPECT_EQ(label("chat-command"), "say");

  // Blanks only: nothing is sent, the field keeps them.
  type_into(kMessage, "   ");
  press(Qt::Key_Return);
  EXPECT_EQ(panel->input()->text(), "   ");
  EXPECT_TRUE(panel->history().entries.empty());

  // The text holds the three things cleaning treats: double quotes become single ones, the
  // semicolon a comma, and U+202E goes. The first two matter because the message is sent as a
  // quoted console argument.
  const QString typed = QString::fromUtf8("he said \"go\"; now \xE2\x80\xAE!");
  // Pasted: the test's keys are ASCII only.
  QGuiApplication::clipboard()->setText(typed);
  type_into(kMessage, "");
  press(Qt::Key_V, Qt::ControlModifier);
  // The counter measures the cleaned text: 19 bytes here, while the field's raw text has 22
  // because U+202E takes three bytes in UTF-8.
  EXPECT_EQ(label("chat-counter"), "19/190");
  press(Qt::Key_Return);
  EXPECT_EQ(panel->input()->text(), "");
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 1; }));
  settle();
  EXPECT_EQ(says(source), std::vector<std::string>{"say \"he said 'go', now !\""});
  EXPECT_TRUE(shown("chat-notice"));  // only own lines so far
  EXPECT_TRUE(panel->line_text(0).endsWith(" Console: he said 'go', now !"));
  grab("chat_sent");

  // History: Up brings the message back as typed, Down the draft.
  type_into(kMessage, "draft");
  press(Qt::Key_Up);
  // History holds the raw text, not the cleaned one that was sent, so quotes, semicolon and U+202E
  // all come back.
  EXPECT_EQ(QString::fromStdString(panel->input()->text()), typed);
  press(Qt::Key_Down);
  EXPECT_EQ(panel->input()->text(), "draft");

  // A 300-byte paste keeps its first 190 bytes, never half a character.
  QGuiApplication::clipboard()->setText(QString(QChar(0xE9)).repeated(150));
  type_into(kMessage, "");
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(panel->input()->text().size(), 190u);
  EXPECT_EQ(label("chat-counter"), "190/190");
  type_into(kMessage, "team");
  click("chat-team");
  EXPECT_TRUE(panel->team());
  EXPECT_EQ(label("chat-command"), "say_team");
  click("chat-send");
  // Two, because the cleaned message sent earlier is still in the server's list.
  ASSERT_TRUE(pump_until([&] { return says(source).size() == 2; }));
  EXPECT_EQ(says(source).back(), "say_team \"team\"");

  // GoldSrc: no Team box, always say.
  select(goldsrc.address());
  connect_rcon(goldsrc.address());
  EXPECT_FALSE(shown("chat-team"));
  EXPECT_EQ(label("chat-command"), "say");
  type_into(kMessage, "hello");
  press(Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return !says(goldsrc).empty(); }));
  EXPECT_EQ(says(goldsrc), std::vector<std::string>{"say \"hello\""});
  grab("chat_goldsrc");
}

TEST_F(ChatPanelTest, AFailedSendIsAnOwnLineNotSent) {
  select(source.address());
  connect_rcon(source.address());
  // Hangs up on a chat command instead of answering and gives other commands an empty reply, so
  // the session works until the message is sent.
  source.set_handler([](const fakes::RconSourceServer::Packet& p) {
    if (p.body.starts_with("say")) return std::vector{fakes::RconSourceServer::Step::close()};
    return fakes::RconSourceServer::output_steps(p.id, "", 4096);
  });
  type_into(kMessage, "lost");
  press(Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return panel->line_count() == 1; }));
  settle();
  const QString text = panel->line_text(0);
  // The open parenthesis at the end shows that a reason follows; its wording is left open.
  EXPECT_TRUE(text.contains(" Not sent: lost (")) << text.toStdString();
  // The closed session turns sending off.
  ASSERT_TRUE(pump_until([&] { return shown("chat-offline"); }));
  grab("chat_not_sent");
}

TEST_F(ChatPanelTest, StartingListenerAndAConnectingSessionSayWhatTheyWaitFor) {
  // A gateway whose description never comes keeps the start in its UPnP discovery.
  fakes::UpnpGateway gateway;
  gateway.stall_description(std::chrono::milliseconds(700));
  // This deletes the panel that SetUp made, so `panel` dangles until it is assigned again below.
  make_logs(gateway_options(gateway));
  // Has to come before the start, since the listener is meant to pass through UPnP discovery on
  // its way up.
  logs->set_upnp(true);
  panel = new ChatPanel(browser.get(), logs);
  show(panel);

  // A GoldSrc server that answers nothing keeps its session connecting.
  goldsrc.set_silent(true);
  select(goldsrc.address());
  auto selected = state::rcon::ServerRef::selected(*browser);
  ASSERT_TRUE(selected);
  // Called directly because connect_rcon waits for a Connected session, which a silent server
  // never gives.
  rcon->connect(*selected, kPassword, false);
  click("chat-start-listening");
  ASSERT_EQ(logs->listener_state(), ListenerState::Starting);
  ASSERT_TRUE(shown("chat-starting"));
  EXPECT_EQ(state("chat-starting")->title(), "Starting the log listener\u2026");
  EXPECT_FALSE(shown("chat-start-listening"));
  ASSERT_EQ(rcon->session(selected->id)->state, state::rcon::SessionState::Connecting);
  EXPECT_TRUE(shown("chat-offline"));
  EXPECT_EQ(label("chat-offline"), "Connecting RCON\u2026");
  EXPECT_FALSE(shown("input-Chat message"));
  grab("chat_starting_connecting");

  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  settle();
  EXPECT_TRUE(shown("chat-waiting"));
  // Giving up the attempt must bring back the plain offline text instead of leaving the connecting
  // one.
  rcon->disconnect(selected->id);
  settle();
  EXPECT_EQ(label("chat-offline"), "Sending is off until RCON is connected.");
}

}  // namespace

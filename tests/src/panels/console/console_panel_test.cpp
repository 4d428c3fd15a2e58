/*
 * Runs a console panel against a fake RCON server and follows the path from the list to the wire:
 * the browser's selection picks the server, the panel shows the state that fits it, and typed
 * passwords and commands pass through the global RconState to a session. SetUp() installs that
 * global before open() builds the browser and the panel. Network results arrive in their own time,
 * so tests wait for them with pump_until(), which keeps Qt's events flowing, and use settle() for
 * what the interface does by itself.
 */
#include "panels/console/console_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>
#include <fstream>

#include "core/keychain/memory_store.h"
#include "core/runtime/runtime.h"
#include "fakes/rcon_source_server.h"
#include "fakes/temp_folder.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/text_input/text_input.h"
#include "services/query/querier.h"
#include "services/services.h"
#include "state/browser/browser.h"
#include "state/rcon/password_store.h"
#include "state/rcon/rcon_state.h"
#include "state/servers/server_list_state.h"
#include "support/a11y_events.h"
#include "support/kit_fixture.h"
#include "support/selection_for_tests.h"
#include "support/servers_json.h"
#include "ui/global.h"

namespace {

using panels::console::ConsolePanel;
using state::rcon::RconState;
using state::rcon::SessionState;

// The fake server is built with this password, so the tests that need a live connection type it;
// other passwords here only exercise the field and the session.
constexpr const char* kPassword = "console-pw";

// Ends every query at once with a message in place of server data, so a refresh round finishes
// without the network and the selected row keeps its address as its name.
class SilentQuerier : public services::query::Querier {
 public:
  asio::awaitable<services::query::QueryResult> query(std::string, qlm_core::a2s::Engine) override {
    co_return std::string("no response from server");
  }
};

// The condition is tested before any event is handled, so one that already holds returns at once.
// The steady clock keeps a change of system time from stretching or cutting the wait, and the 1 ms
// sleep keeps the loop from using a whole core. It returns false on timeout; callers wrap it in
// ASSERT_TRUE to stop before they read a state that never came.
template <typename F>
bool pump_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

class ConsolePanelTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The hub owns the runtime, and open() passes a plain pointer to it into the browser, so the
    // hub has to outlive each browser.
    hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
    ui::Global<RconState>::set(
        std::make_shared<RconState>(hub, std::make_shared<state::rcon::MemoryStore>()));
    rcon = RconState::global();
    rcon->set_limits(5000, std::chrono::seconds(5), std::chrono::seconds(120));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // open() lets the browser read the folder.
    std::ofstream(dir / "servers.json")
        << test_support::servers_json({server.address(), "198.51.100.77:27015"});
    open(0);
  }
  // The favourites with this many demo rows, and a new panel on them.
  void open(std::uint32_t demo_rows) {
    // The panel holds a plain pointer to the browser, so it goes first. On the first call both are
    // null and this does nothing.
    delete panel;
    browser.reset();
    state::servers::Env env;
    env.runtime = &hub->runtime();
    env.log_rounds = false;
    auto querier = std::make_shared<SilentQuerier>();
    // The lambda holds the querier by shared pointer, so one instance serves each call and lives
    // as long as the browser's environment does.
    env.querier = [querier](const persist::settings::Settings&) { return querier; };
    browser = std::make_unique<state::browser::Browser>(env, nullptr, dir.path(), demo_rows,
                                                        state::browser::SourceTab::Favorites);
    window.resize(900, 420);
    panel = new ConsolePanel(browser.get(), &window);
    panel->setGeometry(0, 80, 900, 340);
    panel->show();
    settle();
  }
  // Same order as in open(): the panel before the browser it points to. The global is reset last
  // so the next test doesn't inherit this state.
  void TearDown() override {
    delete panel;
    browser.reset();
    ui::Global<RconState>::reset();
  }

  // Matches both the type and the object name, and gives null if either differs. Hidden widgets
  // are found too, so tests check isVisible() separately.
  template <typename T>
  T* find(const char* id) const {
    return panel->findChild<T*>(id);
  }
  // The label becomes part of the object name: "RCON password" looks for "input-RCON password".
  QWidget* input(const char* label) const {
    return panel->findChild<QWidget*>(QStringLiteral("input-%1").arg(label));
  }
  // The click gives the field the focus, and the keys add to whatever text it already holds, so a
  // test clears the field when it needs a fresh start.
  void type_into(const char* label, const QString& text) {
    QWidget* view = input(label);
    QTest::mouseClick(view, Qt::LeftButton);
    QTest::keyClicks(view, text);
    settle();
  }
  void press(int k) {
    key(k);
    settle();
  }
  // Looked up anew on each call, so a session created since the last look is seen. It is null
  // without a selected server or when that server has no session yet, which is why waiting
  // conditions test it before reading the state.
  const state::rcon::Session* session() const {
    return panel->server() ? rcon->session(panel->server()->id) : nullptr;
  }
  // Saves a picture to look at and compares nothing. Without the environment variable it goes to
  // the working directory.
  void grab(const char* name) {
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    window.grab().save(QString::fromUtf8(build ? build : ".") + "/console_" + name + ".png");
  }

  // Members are destroyed in reverse order, so rcon and hub go before the folder and the fake
  // server they were working with.
  fakes::RconSourceServer server{kPassword};
  fakes::TempFolder dir;
  std::shared_ptr<services::Services> hub;
  std::shared_ptr<RconState> rcon;
  std::unique_ptr<state::browser::Browser> browser;
  ConsolePanel* panel = nullptr;
};

TEST_F(ConsolePanelTest, NoSelectionShowsOnlyTheNoServerState) {
  // The reset works on the list directly, so notify() has to tell the browser's observers that
  // something changed.
  model::list::SelectionForTests::reset(browser->active_list().list());
  browser->notify();
  settle();
  EXPECT_FALSE(panel->server());
  ASSERT_NE(find<QWidget>("rcon-empty"), nullptr);
  EXPECT_TRUE(find<QWidget>("rcon-empty")->isVisible());
  EXPECT_FALSE(find<QWidget>("rcon-connect")->isVisible());
  grab("no_server");
}

TEST_F(ConsolePanelTest, ARefreshOfTheListTellsNoNameThatStayedTheSame) {
  browser->select_address(server.address());
  settle();
  ASSERT_TRUE(panel->server());
  auto* list = panel->findChild<panels::console::LineList*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->accessibleName(),
            QString("Console output of %1").arg(QString::fromStdString(server.address())));
  // Recording starts only after the name has been set, so the count covers the two refresh rounds
  // and not the selection.
  A11yEvents seen;
  // Each query round redraws the tab; the server and so the name stay.
  for (int round = 0; round < 2; ++round) {
    auto& favorites = browser->active_list();
    browser->refresh();
    ASSERT_TRUE(pump_until([&] { return !favorites.running(); }));
    settle();
  }
  EXPECT_EQ(seen.count(list, QAccessible::NameChanged), 0);
}

TEST_F(ConsolePanelTest, ConnectSendHistoryCompletionCopyClearDisconnect) {
  browser->select_address(server.address());
  settle();
  ASSERT_TRUE(panel->server());
  EXPECT_TRUE(find<QWidget>("rcon-off")->isVisible());
  EXPECT_TRUE(find<kit::button::Button>("rcon-send")->disabled());
  EXPECT_EQ(panel->command_input()->placeholder(), "connect first");
  // The empty state's Connect looks like the toolbar's.
  auto* empty_connect = find<kit::button::Button>("rcon-empty-connect");
  ASSERT_NE(empty_connect, nullptr);
  EXPECT_TRUE(empty_connect->isVisible());
  // Comparing the two buttons alone would still pass if both changed; the fixed style below pins
  // them.
  EXPECT_EQ(empty_connect->look(), find<kit::button::Button>("rcon-connect")->look());
  EXPECT_EQ(empty_connect->look(), kit::button::ButtonStyle::Primary);
  grab("off");

  type_into("RCON password", kPassword);
  EXPECT_EQ(rcon->password_of(panel->server()->id), kPassword);  // kept while disconnected
  press(Qt::Key_Return);
  // Waiting for the status request as well keeps its outcome from arriving among the lines of the
  // commands sent next.
  ASSERT_TRUE(pump_until([&] {
    return session() && session()->state == SessionState::Connected && !session()->status_in_flight;
  }));
  settle();
  EXPECT_EQ(*find<kit::button::Button>("rcon-connect")->caption(), "Disconnect");
  EXPECT_FALSE(find<kit::button::Button>("rcon-send")->disabled());
  EXPECT_EQ(panel->command_input()->placeholder(),
            "command \u2014 Enter to send, \u2191/\u2193 history, Tab completes");

  // A blank command stays in the input and is not sent.
  type_into("RCON command", "   ");
  press(Qt::Key_Return);
  EXPECT_EQ(panel->command_input()->text(), "   ");
  EXPECT_TRUE(panel->history().entries.empty());
  panel->command_input()->clear();

  type_into("RCON command", " echo hello ");
  press(Qt::Key_Return);
  EXPECT_EQ(panel->command_input()->text(), "");
  ASSERT_TRUE(pump_until([&] { return session()->lines.size() >= 4; }));
  settle();
  // The blanks typed at both ends are gone from the console line and from the command the server
  // receives.
  EXPECT_EQ(*session()->lines[2].text, "] echo hello");
  EXPECT_EQ(*session()->lines[3].text, "hello");
  EXPECT_TRUE(find<QWidget>("console-list")->isVisible());
  EXPECT_EQ(server.commands().back(), "echo hello");

  // History: Up recalls, Down returns to what was typed.
  type_into("RCON command", "dr");
  press(Qt::Key_Up);
  EXPECT_EQ(panel->command_input()->text(), "echo hello");
  press(Qt::Key_Down);
  EXPECT_EQ(panel->command_input()->text(), "dr");
  panel->command_input()->clear();

  // Tab completion with suggestions, then a cycle.
  type_into("RCON command", "mp_f");
  EXPECT_EQ(panel->suggestions().size(), 6u);
  EXPECT_TRUE(find<QWidget>("rcon-suggestion")->isVisible());
  grab("suggestions");
  // The first Tab takes the first suggestion, the second moves on to the next match for "mp_f".
  // Completing the new text afresh would fail here, since "mp_flashlight" doesn't begin with
  // "mp_fadetoblack".
  press(Qt::Key_Tab);
  EXPECT_EQ(panel->command_input()->text(), "mp_fadetoblack");
  press(Qt::Key_Tab);
  EXPECT_EQ(panel->command_input()->text(), "mp_flashlight");
  panel->command_input()->clear();
  EXPECT_TRUE(panel->suggestions().empty());

  // Copy without a selection copies every line.
  QTest::mouseClick(find<QWidget>("rcon-copy"), Qt::LeftButton);
  // Only the end is compared, because the lines from connecting come before it.
  const QString all = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(all.endsWith("] echo hello\nhello")) << all.toStdString();
  grab("connected");

  // Clear empties the lines but leaves the connection up, so the ready state appears and not the
  // disconnected one.
  QTest::mouseClick(find<QWidget>("rcon-clear"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(session()->lines.empty());
  EXPECT_TRUE(find<QWidget>("rcon-ready")->isVisible());
  EXPECT_TRUE(find<kit::button::Button>("rcon-copy")->disabled());

  // The same button now disconnects. The session object stays and only its state changes, so its
  // lines and password aren't lost with the connection.
  QTest::mouseClick(find<QWidget>("rcon-connect"), Qt::LeftButton);
  settle();
  EXPECT_EQ(session()->state, SessionState::Disconnected);
  EXPECT_EQ(*find<kit::button::Button>("rcon-connect")->caption(), "Connect");
  grab("disconnected");
}

TEST_F(ConsolePanelTest, SwitchingServersReloadsThePasswordField) {
  browser->select_address(server.address());
  settle();
  // No Return follows: typing alone must store the password under this server for the way back,
  // while the other server's field stays empty.
  type_into("RCON password", "typed");
  browser->select_address("198.51.100.77:27015");
  settle();
  EXPECT_EQ(panel->password_input()->text(), "");
  browser->select_address(server.address());
  settle();
  EXPECT_EQ(panel->password_input()->text(), "typed");
  // Commands while disconnected: recorded, cleared, and "Not connected" shown.
  type_into("RCON command", "status");
  press(Qt::Key_Return);
  settle();
  EXPECT_EQ(panel->history().entries.back(), "status");
  ASSERT_TRUE(session());
  // Return works without a connection; the refusal shows up as a line of the session.
  EXPECT_EQ(*session()->lines.back().text, "Not connected");
}

}  // namespace

namespace {

TEST_F(ConsolePanelTest, ADemoRowShowsItsDemoStateWheneverItHasNoLines) {
  // Replaces the browser and panel from SetUp() with ones that have three demo rows.
  open(3);
  std::string demo;
  for (const auto& entry : browser->active_list().list().entries()) {
    // Keeps the last demo row found; the test needs one of them, no matter which.
    if (entry.demo) demo = entry.address;
  }
  ASSERT_FALSE(demo.empty());
  browser->select_address(demo);
  settle();
  ASSERT_TRUE(panel->server() && panel->server()->demo);
  EXPECT_TRUE(find<QWidget>("rcon-demo")->isVisible());

  // A typed password makes a session; the row still has no RCON.
  type_into("RCON password", "anything");
  EXPECT_TRUE(session());
  EXPECT_TRUE(find<QWidget>("rcon-demo")->isVisible());
  EXPECT_FALSE(find<QWidget>("rcon-off")->isVisible());

  // Connect explains itself in the console; Clear brings the demo state back.
  QTest::mouseClick(find<QWidget>("rcon-connect"), Qt::LeftButton);
  settle();
  // Connect has added a line, and a row with lines shows the list in place of its demo state.
  EXPECT_TRUE(find<QWidget>("console-list")->isVisible());
  QTest::mouseClick(find<QWidget>("rcon-clear"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(find<QWidget>("rcon-demo")->isVisible());
  EXPECT_FALSE(find<QWidget>("rcon-off")->isVisible());
  grab("demo_cleared");
}

TEST_F(ConsolePanelTest, AServerDroppingTheIdleConnectionShowsDisconnectedAtOnce) {
  browser->select_address(server.address());
  settle();
  type_into("RCON password", kPassword);
  press(Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] {
    return session() && session()->state == SessionState::Connected && !session()->status_in_flight;
  }));
  type_into("RCON command", "echo one");
  press(Qt::Key_Return);
  // Nothing may be pending when the server hangs up, so that the closing lines below belong to an
  // idle connection and not to an unanswered command.
  ASSERT_TRUE(pump_until([&] { return session()->pending == 0 && session()->lines.size() >= 4; }));

  // Nobody types; the server closes the connection.
  server.drop_clients();
  // No command is sent here, so the session has to notice the closed connection without a write to
  // fail on.
  ASSERT_TRUE(pump_until([&] { return session()->state == SessionState::Disconnected; }));
  settle();
  EXPECT_EQ(*find<kit::button::Button>("rcon-connect")->caption(), "Connect");
  EXPECT_TRUE(find<kit::button::Button>("rcon-send")->disabled());
  const auto& lines = session()->lines;
  // Counted from the end: the error comes first and "Disconnected" closes the log, whatever number
  // of lines stands before them.
  EXPECT_EQ(*lines[lines.size() - 2].text, "network error: connection closed by server");
  EXPECT_EQ(*lines.back().text, "Disconnected");
  grab("closed_by_server");
  // What was typed before is still in the history.
  QTest::mouseClick(input("RCON command"), Qt::LeftButton);
  press(Qt::Key_Up);
  EXPECT_EQ(panel->command_input()->text(), "echo one");
}

TEST_F(ConsolePanelTest, WithoutAKeychainRememberSaysItLastsForThisSession) {
  // The store from SetUp() gives the plain label, which shows that the longer one below comes from
  // the keychain.
  EXPECT_EQ(find<kit::checkbox::Checkbox>("rcon-remember")->label(), "Remember");
  // The system keychain that found no secret service keeps secrets in memory.
  ui::Global<RconState>::set(
      std::make_shared<RconState>(hub, std::make_shared<state::rcon::Keychain>(
                                           std::make_shared<qlm_core::keychain::MemoryStore>())));
  // The member still points to the old state, so it is fetched again, and open(0) then builds a
  // panel under the new one.
  rcon = RconState::global();
  open(0);
  browser->select_address(server.address());
  settle();
  // The flag may turn true only some time after the server is selected, so it is waited for before
  // the label is read.
  ASSERT_TRUE(pump_until([&] { return rcon->session_only(); }));
  settle();
  EXPECT_EQ(find<kit::checkbox::Checkbox>("rcon-remember")->label(),
            "Remember for this session (no keychain)");
  grab("remember_session_only");
}

}  // namespace

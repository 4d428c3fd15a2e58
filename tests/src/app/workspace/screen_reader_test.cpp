// What a screen reader is told while the window is used with the keyboard: focus rings are
// drawing only, a closing form announces only the control the focus returns to, and a control
// that changes its name is read out anew.
#include <QAccessible>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/workspace.h"
#include "connected_rcon.h"
#include "core/steam/key.h"
#include "keystrokes.h"
#include "kit/button/button.h"
#include "kit/focus_ring.h"
#include "kit/table/table.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/console/line_list.h"
#include "panels/log/log_panel.h"
#include "panels/server_table/server_table.h"
#include "services/services.h"
#include "shots_querier.h"
#include "state/logs/logs_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/a11y_events.h"
#include "support/env_var.h"
#include "support/servers_json.h"
#include "ui/global.h"
#include "workspace_fixture.h"

namespace {

constexpr const char* kAddress = "127.0.0.1:27015";
constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

using keystrokes::settle;
using keystrokes::shown;
using keystrokes::stroke;

std::string describe(const QObject* o) {
  if (!o) return "nothing";
  return std::string(o->metaObject()->className()) + " \"" + o->objectName().toStdString() + "\"";
}

// The object may be destroyed after its event, so the pointer is tested here, while the name comes
// from the recorded event.
std::string said(const A11yEvents::Seen& s) {
  return "event " + std::to_string(int(s.type)) + " from " +
         (s.object ? describe(s.object) : std::string("a gone object")) + " named \"" +
         s.name.toStdString() + "\"";
}

std::string all_said(const std::vector<A11yEvents::Seen>& seen) {
  std::string out;
  for (const auto& s : seen) out += "\n  " + said(s);
  return out;
}

std::vector<A11yEvents::Seen> focus_events(const A11yEvents& events) {
  std::vector<A11yEvents::Seen> out;
  for (const auto& s : events.seen) {
    if (s.type == QAccessible::Focus) out.push_back(s);
  }
  return out;
}

// Builds a real window with the application's dialogs and drives it by key strokes. Settings,
// services and log state are process-wide, so `SetUp` and `TearDown` replace and clear them around
// each test. A test starts an `A11yEvents` recorder only once the window has settled, then checks
// what that recorder saw.
class ScreenReaderTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // A function-local static registers the fonts once per process. A returned value means
    // failure, and because the result is kept, each later test fails too instead of running with
    // other fonts.
    static const bool fonts = !app::register_fonts(app::embedded_fonts()).has_value();
    ASSERT_TRUE(fonts);
    ui::Global<state::logs::LogsState>::reset();
    services::ServicesGlobal::set(hub_);
  }
  void TearDown() override {
    // The window goes first, while the services and settings it was built with still exist; the
    // globals are cleared only afterwards.
    close_window();
    WorkspaceTest::TearDown();
    services::ServicesGlobal::reset();
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }

  // A window with one favourite, selected, the list holding the focus; no Steam key, the log
  // listener off.
  app::Workspace& open_window() {
    // A test may open several windows in turn. The previous one is destroyed before its folder is
    // deleted and before a new log state can be created.
    close_window();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "servers.json") << test_support::servers_json({kAddress});
    // Deletes any key an earlier test saved under the test account, so that the Internet list
    // starts by asking for one.
    EXPECT_TRUE(qlm_core::steam::key::delete_blocking(qlm_core::steam::key::account()).ok());
    // Settings saves through the settings of a run, kept in this test's folder.
    state::settings::init(dir_);
    // Set before `make`, which builds the window with its environment.
    tune_env_ = ShotsQuerier::answer_all;
    auto& ws = make(0, app::app_dialogs());
    ws.resize(app::kDefaultWindowSize);
    ws.server_table()->select_only(0);
    // The Tab reason makes this count as focus from the keyboard, which is what lets the focus
    // ring show.
    ws.server_table()->table()->setFocus(Qt::TabFocusReason);
    settle();
    return ws;
  }
  void close_window() {
    // The workspace is released before the log state is stopped and reset, so no panel outlives
    // the state it shows.
    workspace_.reset();
    // This also runs when no log state exists, for instance on the first `open_window` after
    // `SetUp`, so its presence is checked before it is fetched.
    if (ui::Global<state::logs::LogsState>::has()) ui::Global<state::logs::LogsState>::get().stop();
    ui::Global<state::logs::LogsState>::reset();
  }

  test_support::EnvVar no_keychain_{"QLM_NO_KEYCHAIN", "1"};
  test_support::EnvVar account_{"QLM_KEYCHAIN_ACCOUNT", "test-screen-reader"};
  // Points the Steam requests at a loopback port where nothing is expected to answer, so the
  // server list fails quickly and no request leaves the machine.
  test_support::EnvVar steam_{"QLM_STEAM_API_BASE", "http://127.0.0.1:9/"};
};

// Childless parts that tell a screen reader nothing: no name and a role that only fills.
void nameless_fillers(QAccessibleInterface* a, std::vector<std::string>& out) {
  if (!a) return;
  const int children = a->childCount();
  const auto role = a->role();
  // A nameless part with children may be mere structure, and one with another role still says
  // something. Only when all three conditions hold is the part reported.
  if (children == 0 && a->text(QAccessible::Name).isEmpty() && role == QAccessible::Client) {
    out.push_back(a->object() ? describe(a->object()) : std::string("an object-less part"));
  }
  // Descends depth first into the same output list; a null child ends its branch at the check
  // above.
  for (int i = 0; i < children; ++i) nameless_fillers(a->child(i), out);
}

TEST_F(ScreenReaderTest, TheShortcutHelpHoldsNoNamelessFiller) {
  auto& ws = open_window();
  stroke(Qt::Key_Slash, Qt::ControlModifier);
  ASSERT_TRUE(eventually([&] { return ws.dialog_host()->is_open(); }));
  settle();
  QWidget* ring = ws.dialog_host()->dialog()->findChild<QWidget*>("help-focus-ring");
  ASSERT_NE(ring, nullptr);
  // The help's body holds the focus from the keyboard: its ring shows.
  ASSERT_TRUE(ring->isVisible());
  std::vector<std::string> found;
  // The walk starts at the dialog and not at the window, so the parts behind it are left out.
  nameless_fillers(QAccessible::queryAccessibleInterface(ws.dialog_host()->dialog()), found);
  std::string list;
  for (const auto& f : found) list += "\n  " + f;
  EXPECT_TRUE(found.empty()) << list;
}

TEST_F(ScreenReaderTest, TheKeyboardMovingOnAndOffTheTableOrALineListPublishesNothingNameless) {
  auto& ws = make_console_favourite(kAddress);
  // Named so that the connection lasts until the end of the test; a temporary would be gone before
  // the first key stroke.
  const ConnectedRcon rcon(kAddress, {{1, "Ghost", "[U:1:11]"}});
  auto* list = ws.bottom_panel()->findChild<panels::console::LineList*>("console-list");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(eventually([&] { return list->isVisible(); }));
  // The table and the console list go through the same round trip, each with its own recorder.
  QWidget* const stops[] = {ws.server_table()->table(), list};
  for (QWidget* stop : stops) {
    SCOPED_TRACE(stop->objectName().toStdString());
    stop->setFocus(Qt::TabFocusReason);
    settle();
    // Recording starts after the stop has taken the focus and events have settled, so only leaving
    // by Tab and returning by Shift+Tab are counted.
    A11yEvents events;
    stroke(Qt::Key_Tab);
    // Without this check a Tab that moved nothing would leave the focus in place and make the
    // round trip meaningless.
    ASSERT_NE(QApplication::focusWidget(), stop);
    stroke(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), stop);
    // Its ring shows again, and is heard of by no one.
    auto* ring = stop->findChild<kit::FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The window refreshes meanwhile; what is told about the stop and its parts counts.
    std::vector<A11yEvents::Seen> about_stop;
    for (const auto& s : events.seen) {
      auto* w = qobject_cast<QWidget*>(s.object.data());
      // `isAncestorOf` is false for the widget itself, hence the separate comparison. The cast
      // gives null for objects that are gone or are not widgets, and those events are passed over.
      if (w && (w == stop || stop->isAncestorOf(w))) about_stop.push_back(s);
    }
    int nameless = 0;
    for (const auto& s : about_stop) nameless += s.name.isEmpty();
    EXPECT_EQ(nameless, 0) << all_said(about_stop);
    // One focus event is right for the way back. Two would have the control read out twice, and
    // none would leave the user without notice of the return.
    EXPECT_EQ(events.count(stop, QAccessible::Focus), 1) << all_said(events.seen);
  }
}

// A dialog as the keys open and close it.
struct Dialog {
  const char* name;
  Qt::Key open;
  Qt::KeyboardModifiers open_mods;
  Qt::Key close;
  // The default lets a table row leave out the modifiers when the closing key is pressed alone.
  Qt::KeyboardModifiers close_mods = {};
};

TEST_F(ScreenReaderTest, ClosingADialogAnnouncesOnlyTheControlTheFocusReturnsTo) {
  // The rows cover both ways out: cancelling with Escape, and closing by a key with another role,
  // such as Return saving the settings or the shortcut that opened the help.
  const Dialog dialogs[] = {
      {"Add server", Qt::Key_N, Qt::ControlModifier, Qt::Key_Escape},
      {"Batch add", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Escape},
      {"Edit server", Qt::Key_E, Qt::ControlModifier, Qt::Key_Escape},
      {"Remove server", Qt::Key_Delete, {}, Qt::Key_Escape},
      {"Shortcuts", Qt::Key_Slash, Qt::ControlModifier, Qt::Key_Escape},
      {"Shortcuts, by their own key", Qt::Key_Slash, Qt::ControlModifier, Qt::Key_Slash,
       Qt::ControlModifier},
      {"Settings, saved", Qt::Key_Comma, Qt::ControlModifier, Qt::Key_Return},
  };
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.name);
    // Each dialog gets a fresh window and folder, so what one case saves or leaves focused cannot
    // reach the next.
    auto& ws = open_window();
    QWidget* table = ws.server_table()->table();
    ASSERT_EQ(QApplication::focusWidget(), table);
    stroke(d.open, d.open_mods);
    ASSERT_TRUE(eventually([&] { return ws.dialog_host()->is_open(); }));
    settle();
    // Created after the dialog has opened and settled, so the announcements of opening it are not
    // counted against closing it.
    A11yEvents events;
    // Taken before the closing stroke and used only in the failure message, to tell which control
    // received the keys when the dialog stays open.
    QWidget* in_dialog = QApplication::focusWidget();
    stroke(d.close, d.close_mods);
    ASSERT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }))
        << "the keys went to " << describe(in_dialog) << all_said(events.seen);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), table);
    const auto focus = focus_events(events);
    EXPECT_EQ(focus.size(), 1u) << all_said(focus);
    // A wrong count does not stop the test here, so the empty case is handled before `back()`,
    // which is undefined on an empty vector.
    EXPECT_EQ(focus.empty() ? nullptr : focus.back().object, table) << all_said(focus);
  }
}

TEST_F(ScreenReaderTest, TheSavedSteamKeyAnnouncesOnlyTheInternetList) {
  auto& ws = open_window();
  stroke(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  QWidget* paste = nullptr;
  // The assignment inside the condition is intended: `shown` yields null until the button can be
  // used, so the wait ends with a usable pointer.
  ASSERT_TRUE(eventually([&] { return paste = shown(ws.findChild<QWidget*>("empty-key-open")); }));
  paste->setFocus(Qt::TabFocusReason);
  stroke(Qt::Key_Space);
  settle();
  // The field is taken from the focus and not looked up by name, so the test also needs the opened
  // form to focus a control for typing.
  QWidget* field = QApplication::focusWidget();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, kKey);
  // Recording begins after the key has been typed, leaving only what saving it and closing the
  // form announce.
  A11yEvents events;
  stroke(Qt::Key_Return);
  // Once saved, the list is asked for again; the closed port fails it.
  ASSERT_TRUE(eventually([&] { return shown(ws.findChild<QWidget*>("empty-failed")) != nullptr; }));
  settle();
  QWidget* table = ws.server_table()->table();
  EXPECT_EQ(QApplication::focusWidget(), table);
  const auto focus = focus_events(events);
  // Stops the test on a wrong count, since the next line reads the first element.
  ASSERT_EQ(focus.size(), 1u) << all_said(focus);
  EXPECT_EQ(focus[0].object, table) << all_said(focus);
}

TEST_F(ScreenReaderTest, TheListenerToggleIsReadOutWithItsNewName) {
  auto& ws = open_window();
  stroke(Qt::Key_5, Qt::ControlModifier);
  auto* panel = ws.bottom_panel()->findChild<panels::log::LogPanel*>();
  ASSERT_NE(panel, nullptr);
  QWidget* port = nullptr;
  ASSERT_TRUE(eventually([&] {
    return port = shown(
               panel->findChild<QWidget*>("input-Log listener UDP port, empty for a random port"));
  }));
  port->setFocus(Qt::TabFocusReason);
  settle();
  auto* toggle = panel->findChild<kit::button::Button*>("logs-toggle");
  ASSERT_NE(toggle, nullptr);
  A11yEvents events;
  // Return is pressed in the port field, not on the toggle. It starts the listener, after which
  // the toggle is named "Stop" and the focus has moved to it.
  stroke(Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return toggle->accessible_name() == QStringLiteral("Stop"); }));
  settle();
  EXPECT_EQ(QApplication::focusWidget(), toggle);
  // The last name change counts, so the toggle may pass through other names while the listener
  // starts, as long as the final one is announced as "Stop".
  const auto* renamed = events.last(toggle, QAccessible::NameChanged);
  ASSERT_NE(renamed, nullptr) << all_said(events.seen);
  EXPECT_EQ(renamed->name, QStringLiteral("Stop"));
}

}  // namespace

// A form that closes itself on Enter, or a field that gives way once its task runs, leaves the
// keyboard focus on the control that now stands for the same task (or the view's main
// control), with its ring showing, never on whatever stop happened to follow it.
#include <QAccessible>
#include <fstream>
#include <functional>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/workspace.h"
#include "core/steam/key.h"
#include "keys/actions.h"
#include "keystrokes.h"
#include "kit/button/button.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/log/log_panel.h"
#include "panels/server_table/server_table.h"
#include "panels/source_strip/source_strip.h"
#include "services/services.h"
#include "shots_querier.h"
#include "sources/steam/steam_source.h"
#include "state/browser/browser.h"
#include "state/logs/logs_state.h"
#include "support/env_var.h"
#include "support/servers_json.h"
#include "ui/focus.h"
#include "ui/global.h"
#include "workspace_fixture.h"

namespace {

using panels::source_strip::Element;
using panels::source_strip::SourceStrip;
using sources::steam::KeyStatus;

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

std::string describe(QWidget* w) {
  if (!w) return "nothing";
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() +
         "\" (" + (a ? a->text(QAccessible::Name).toStdString() : std::string()) + ")";
}

using keystrokes::settle;
using keystrokes::shown;
using keystrokes::stroke;

void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton);
  settle();
}

class FocusHandoverTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    static const bool fonts = !app::register_fonts(app::embedded_fonts()).has_value();
    ASSERT_TRUE(fonts);
    // A log state that can listen, made over the services by the window.
    ui::Global<state::logs::LogsState>::reset();
    services::ServicesGlobal::set(hub_);
  }
  void TearDown() override {
    close_window();
    WorkspaceTest::TearDown();
    services::ServicesGlobal::reset();
  }

  // A window over a fresh folder with one favourite, no Steam key and the log listener off.
  app::Workspace& open_window() {
    close_window();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "servers.json") << test_support::servers_json({"127.0.0.1:27015"});
    EXPECT_TRUE(qlm_core::steam::key::delete_blocking(qlm_core::steam::key::account()).ok());
    tune_env_ = ShotsQuerier::answer_all;
    auto& ws = make(0, app::app_dialogs());
    ws.resize(app::kDefaultWindowSize);
    settle();
    return ws;
  }
  void close_window() {
    workspace_.reset();
    if (ui::Global<state::logs::LogsState>::has()) ui::Global<state::logs::LogsState>::get().stop();
    ui::Global<state::logs::LogsState>::reset();
  }

  test_support::EnvVar no_keychain_{"QLM_NO_KEYCHAIN", "1"};
  // The memory store is the process's: the key saved here stays apart from other tests'.
  test_support::EnvVar account_{"QLM_KEYCHAIN_ACCOUNT", "test-focus-handover"};
  test_support::EnvVar steam_{"QLM_STEAM_API_BASE", "http://127.0.0.1:9/"};
};

// One form: how it is opened (its field or button then holds the focus), what is typed into
// the field before Enter, when it has closed and what followed has settled, and the control
// that stands for its task then.
struct Form {
  const char* name;
  std::function<void(app::Workspace&)> open;
  const char* typed;
  std::function<bool(app::Workspace&)> settled;
  std::function<QWidget*(app::Workspace&)> stands_for;
};

SourceStrip* strip(app::Workspace& ws) {
  return ws.findChild<SourceStrip*>();
}

QWidget* dialog_part(app::Workspace& ws, const char* id) {
  QWidget* dialog = ws.dialog_host()->dialog();
  return dialog ? shown(dialog->findChild<QWidget*>(id)) : nullptr;
}

panels::log::LogPanel* log_panel(app::Workspace& ws) {
  return ws.bottom_panel()->findChild<panels::log::LogPanel*>();
}

kit::button::Button* log_toggle(app::Workspace& ws) {
  return log_panel(ws)->findChild<kit::button::Button*>("logs-toggle");
}

// The toggle says what it does now.
bool listening(app::Workspace& ws) {
  return log_toggle(ws)->tooltip_text() == QStringLiteral("Stop the log listener");
}

sources::steam::KeyStatus key_status(app::Workspace& ws) {
  return ws.browser()->key_busy() ? sources::steam::KeyStatus::Unchecked
                                  : ws.browser()->steam()->key()->status();
}

// With a key saved, the `item`th entry of the Internet strip's key menu chosen with the keys.
void choose_from_key_menu(app::Workspace& ws, int item) {
  ws.browser()->save_steam_key(kKey);
  ASSERT_TRUE(eventually([&] { return key_status(ws) == KeyStatus::Present; }));
  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::SourceInternet::name));
  QWidget* menu = nullptr;
  ASSERT_TRUE(eventually([&] { return menu = shown(strip(ws)->element(Element::KeyMenu)); }));
  // The pointer rests where no menu row opens under it, and Tab's way reaches the menu.
  QTest::mouseMove(&ws, QPoint(ws.width() - 1, ws.height() - 1));
  menu->setFocus(Qt::TabFocusReason);
  stroke(Qt::Key_Space);
  for (int i = 0; i < item; ++i) stroke(Qt::Key_Down);
  stroke(Qt::Key_Return);
}

// The strip's key form, its field holding the focus.
void ask_key(app::Workspace& ws) {
  choose_from_key_menu(ws, 1);
  ASSERT_TRUE(strip(ws)->key_form_open());
}

// The removal question, its Cancel holding the focus.
void ask_key_removal(app::Workspace& ws) {
  choose_from_key_menu(ws, 2);
  ASSERT_TRUE(strip(ws)->key_remove_confirm());
}

TEST_F(FocusHandoverTest, AFormThatClosesItselfLeavesTheFocusOnWhatStandsForItsTask) {
  const Form forms[] = {
      {"the Internet list's key form",
       [](app::Workspace& ws) {
         ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::SourceInternet::name));
         QWidget* paste = nullptr;
         ASSERT_TRUE(
             eventually([&] { return paste = shown(ws.findChild<QWidget*>("empty-key-open")); }));
         click(paste);
       },
       kKey,
       // Once saved, the list is asked for again; the closed port fails it.
       [](app::Workspace& ws) { return shown(ws.findChild<QWidget*>("empty-failed")) != nullptr; },
       [](app::Workspace& ws) -> QWidget* { return ws.server_table()->table(); }},
      {"the Log listener's port field",
       [](app::Workspace& ws) {
         ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::TabLog::name));
         settle();
         click(log_panel(ws)->findChild<QWidget*>(
             "input-Log listener UDP port, empty for a random port"));
       },
       "",  // a free port
       listening, log_toggle},
      {"the source strip's key form", [](app::Workspace& ws) { ask_key(ws); }, kKey,
       [](app::Workspace& ws) { return key_status(ws) == KeyStatus::Present; },
       [](app::Workspace& ws) { return strip(ws)->element(Element::KeyMenu); }},
      {"the source strip's key removal, cancelled", [](app::Workspace& ws) { ask_key_removal(ws); },
       nullptr, [](app::Workspace& ws) { return !strip(ws)->key_remove_confirm(); },
       [](app::Workspace& ws) { return strip(ws)->element(Element::KeyMenu); }},
      {"the source strip's key removal, confirmed",
       [](app::Workspace& ws) {
         ask_key_removal(ws);
         stroke(Qt::Key_Backtab, Qt::ShiftModifier);
       },
       nullptr,
       // The key goes, and the key menu with it: the list offers to paste one.
       [](app::Workspace& ws) { return key_status(ws) == KeyStatus::Missing; },
       [](app::Workspace& ws) -> QWidget* { return ws.server_table()->table(); }},
      {"the Masters dialog's custom master form",
       [](app::Workspace& ws) {
         ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::OpenMasters::name));
         QWidget* add = nullptr;
         ASSERT_TRUE(eventually([&] { return add = dialog_part(ws, "master-add-custom"); }));
         click(add);
       },
       "127.0.0.1:27010",
       [](app::Workspace& ws) { return dialog_part(ws, "master-add-custom") != nullptr; },
       [](app::Workspace& ws) { return dialog_part(ws, "master-add-custom"); }},
      {"the Masters tab's custom master form",
       [](app::Workspace& ws) {
         ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::SourceMasters::name));
         QWidget* add = nullptr;
         ASSERT_TRUE(
             eventually([&] { return add = shown(ws.findChild<QWidget*>("master-intro-add")); }));
         click(add);
       },
       "127.0.0.1:27010", [](app::Workspace& ws) { return !ws.masters_picker_shown(); },
       [](app::Workspace& ws) -> QWidget* { return ws.server_table()->table(); }},
      {"the Log tab's Start listening",
       [](app::Workspace& ws) {
         ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::TabLog::name));
         ws.server_table()->select_only(0);
         QWidget* start = nullptr;
         ASSERT_TRUE(eventually(
             [&] { return start = shown(log_panel(ws)->findChild<QWidget*>("log-empty-start")); }));
         // Reached as Tab reaches it: a click would start the listener already.
         start->setFocus(Qt::TabFocusReason);
       },
       nullptr, listening, log_toggle},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    auto& ws = open_window();
    ASSERT_NO_FATAL_FAILURE(form.open(ws));
    settle();
    QWidget* field = QApplication::focusWidget();
    ASSERT_NE(field, nullptr);
    if (form.typed) {
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(field, Qt::Key_Backspace);
      QTest::keyClicks(field, form.typed);
    }
    stroke(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return form.settled(ws); }));
    settle();
    EXPECT_FALSE(field->isVisible());
    QWidget* focused = QApplication::focusWidget();
    QWidget* expected = form.stands_for(ws);
    EXPECT_EQ(focused, expected) << "the focus is on " << describe(focused) << ", not on "
                                 << describe(expected);
    EXPECT_TRUE(ui::focus_visible(focused)) << describe(focused);
  }
}

}  // namespace

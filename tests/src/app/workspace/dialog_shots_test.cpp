// The main window's dialogs with content, each at the default window size and 1000 px wide,
// saved under the build folder ("screenshots/views/") for scripts/screenshots: Edit and Remove
// of a favourite, the three history dialogs over a recorded history (charts and tables),
// traceroute with hops, About with a found update, and both import dialogs with a file read.
// The favourites are documentation addresses answered by a stand-in querier, so nothing
// reaches a socket; the traceroute's tool is a script and its status service a loopback fake.
#include <sys/stat.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <fstream>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "dialogs/about/about_dialog.h"
#include "dialogs/confirm/confirm_remove.h"
#include "dialogs/edit_server/edit_server_dialog.h"
#include "dialogs/history/history_view.h"
#include "dialogs/history/row_list.h"
#include "dialogs/qt_history/qt_history_dialog.h"
#include "dialogs/qt_import/qt_import_dialog.h"
#include "dialogs/traceroute/hop_row.h"
#include "dialogs/traceroute/traceroute_view.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/modal/modal.h"
#include "kit/text_area/text_area.h"
#include "kit/text_input/text_input.h"
#include "panels/server_table/server_table.h"
#include "services/update/check.h"
#include "shots_querier.h"
#include "src/dialogs/history/fixture.h"
#include "state/browser/browser.h"
#include "state/update/update_state.h"
#include "support/env_var.h"
#include "workspace_fixture.h"

namespace {

namespace hist = dialogs::history;
namespace tr = dialogs::traceroute;
namespace upd = services::update;

// The first two differ only in the last digit of the host, which `qt_history_script()` relies on
// to build both keys in SQL. Port 27015 is written out there too, so a change to these addresses
// must be repeated in that script and in `kQtSettings`.
const std::string kFirst = "198.51.100.71:27015";
const std::string kSecond = "198.51.100.72:27015";
const std::string kThird = "198.51.100.73:27016";

// The predecessor's settings.ini: three servers (one already a favourite), an alias, a
// group and notes.
const char* kQtSettings =
    "[General]\r\n"
    "hideOffline=true\r\n"
    "[servers]\r\n"
    "1=\"198.51.100.71:27015\"\r\n"
    "2=198.51.100.80:27015, x, Clan\r\n"
    "3=play.example.org:27020\r\n"
    "4=198.51.100.81:0\r\n"
    "[server_extra]\r\n"
    "2\\alias=\"Clan server\"\r\n"
    "2\\notes=\"scrim nights\"\r\n"
    "3\\alias=Example\r\n";

// The predecessor's history file: two weeks of pings, player counts and map changes of two
// servers.
std::string qt_history_script() {
  // Thirteen days before `kNow`. The latency rows run 4000 steps of 280 s and the player rows 400
  // steps of 2800 s, both 1,120,000 s, so the last of each falls 3,200 s before `kNow` and no row
  // lies in the future.
  const std::string t0 = std::to_string(history_test::kNow - 13 * 86400);
  // The recursive queries count i upwards and derive each row from it. An odd i gives `1 + 1`, so
  // host .72, and an even one gives .71; i = 1 is a 21 ms ping of .72 at t0 + 280. Pings stay
  // within 20 to 109 and player counts within 0 to 23 of 24. One transaction holds the inserts,
  // which spares SQLite a commit for each statement.
  return "CREATE TABLE latency_samples (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, "
         "ping_ms);\n"
         "CREATE TABLE player_counts (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, "
         "player_count, max_players);\n"
         "CREATE TABLE map_changes (id INTEGER PRIMARY KEY, server_key TEXT, timestamp, "
         "map_name);\n"
         "BEGIN;\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
         " INSERT INTO latency_samples (server_key, timestamp, ping_ms)"
         " SELECT '198.51.100.7' || (1 + i % 2) || ':27015', " +
         t0 +
         " + i * 280, 20 + i % 90 FROM n;\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
         " INSERT INTO player_counts (server_key, timestamp, player_count, max_players)"
         " SELECT '198.51.100.71:27015', " +
         t0 +
         " + i * 2800, i % 24, 24 FROM n;\n"
         "INSERT INTO map_changes (server_key, timestamp, map_name) VALUES"
         " ('198.51.100.71:27015', " +
         std::to_string(history_test::kNow - 3000) +
         ", 'de_dust2'),"
         " ('198.51.100.72:27015', " +
         std::to_string(history_test::kNow - 1000) + ", 'de_inferno');\n" + "COMMIT;\n";
}

// Three favourites over a few demo rows; the history, traceroute and history import dialogs
// take the test's recorded history, tool and status service, the others are the app's own.
class DialogShotsTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Written before `open()` builds the workspace, so the favourites are there when it loads.
    // Only `kFirst` has both a group and notes, which the edit dialog's test reads back, and it
    // has no alias, so its shown name comes from the querier.
    std::ofstream(dir_ / "servers.json")
        << "{\n  \"version\": 2,\n  \"servers\": [\n"
           "    {\"address\": \""
        << kFirst
        << "\", \"engine\": \"source\", \"group\": \"Harbour\", \"notes\": \"Admins on "
           "Discord\"},\n"
           "    {\"address\": \""
        << kSecond
        << "\", \"engine\": \"source\", \"group\": \"Harbour\"},\n"
           "    {\"address\": \""
        << kThird << "\", \"engine\": \"source\", \"alias\": \"Deathmatch\"}\n  ]\n}\n";
    // The recorded history is the history tests' day, month and map changes, for kFirst.
    std::string script = history_test::HistoryFixture::script();
    // The search resumes at the start of the text just put in, so the loop ends only as long as
    // `kFirst` does not itself contain `kAddress`.
    for (auto at = script.find(history_test::kAddress); at != std::string::npos;
         at = script.find(history_test::kAddress, at)) {
      script.replace(at, std::string(history_test::kAddress).size(), kFirst);
    }
    // The database is filled before the fixture starts on it; `history` is constructed with false
    // and started by hand for this order.
    history_test::sqlite3_cli(history.path(), script);
    history.start();
  }
  void TearDown() override {
    WorkspaceTest::TearDown();
    // The update state is a process-wide global that the About test sets. Without the reset its
    // found release would carry over into the tests that run after it.
    ui::Global<state::update::UpdateState>::reset();
  }

  // Builds the window and leaves `kFirst` selected with the focus on the table, the state from
  // which the tests open their dialogs. Whatever a test wants the window to start with, such as
  // environment variables or the global update state, is set before this call.
  app::Workspace& open() {
    tune_env_ = [](state::servers::Env& env) {
      env.querier = [](const persist::settings::Settings&) {
        return std::make_shared<ShotsQuerier>(std::map<std::string, ShotsQuerier::Shown>{
            {kFirst, {"Harbour Public | 24/7 Dust2", "de_dust2", 18}},
            {kSecond, {"Harbour Retakes #2", "de_inferno", 9}},
            {kThird, {"Harbour Deathmatch", "de_mirage", 21}}});
      };
    };
    // The factory runs each time a dialog is asked for, not here. Requests it does not take over,
    // among them History and Traceroute for a demo row or without an address, fall through to the
    // app's own factory, kept in `base`.
    auto& ws = make(
        12,
        [this, base = app::app_dialogs()](const app::DialogRequest& request,
                                          QWidget* layer) -> QWidget* {
          if (request.id == DialogId::History && !request.addresses.empty() && !request.demo) {
            // The view number is capped at 2 before the cast, so a larger one, say 7, opens view 2
            // instead of giving an enum value outside the range.
            return hist::open_history(
                layer, static_cast<hist::View>(std::min<std::uint8_t>(request.history_view, 2)),
                {request.addresses.front(), request.name, request.max_slots, false},
                history.source());
          }
          if (request.id == DialogId::Traceroute && !request.addresses.empty()) {
            return tr::open_traceroute(layer,
                                       {request.addresses.front(), request.name, request.demo},
                                       request.icons, trace_source());
          }
          if (request.id == DialogId::QtHistory) {
            // The import dialog gets the fixture's runtime and recorder, so it works against the
            // test's history and not one of the app's.
            return new dialogs::qt_history::QtHistoryDialog(
                request.browser, layer,
                dialogs::qt_history::Backend{&history.runtime, history.recorder, {}});
          }
          return base(request, layer);
        });
    ws.resize(app::kDefaultWindowSize);
    // Players and rules are asked of the focused server itself: the RCON tab asks nothing.
    ws.server_table()->setFocus();
    act(keys::TabConsole::name);
    auto& favorites = ws.browser()->list(persist::layout::SourceTab::Favorites);
    // Every favourite answered.
    EXPECT_TRUE(eventually([&] {
      // Entries and their live states are matched by index, and the loop stops at the shorter list
      // in case the two differ in length for a moment. The demo rows are left out, so the count
      // reaches 3 exactly when the three favourites have info.
      const auto& list = favorites.list();
      std::size_t answered = 0;
      for (std::size_t i = 0; i < list.entries().size() && i < list.live().size(); ++i) {
        answered += !list.entries()[i].demo && list.live()[i].info();
      }
      return answered == 3;
    }));
    // Ids are the engine and the address joined by a colon. The selection is changed on the list
    // directly, so `notify()` has to follow for observers to learn of it. These checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(favorites.list().select_id("source:" + kFirst));
    favorites.notify();
    ws.server_table()->setFocus();
    settle();
    return ws;
  }

  // The tool prints a route of five hops, one silent, that reaches kFirst.
  tr::Source trace_source() {
    // The third hop prints only stars, which makes it the silent one. The script ignores its
    // arguments and prints the same route for any target.
    tools.write("traceroute",
                "#!/bin/sh\n"
                "echo 'traceroute to 198.51.100.71'\n"
                "echo ' 1  198.18.0.1  0.4 ms  0.3 ms'\n"
                "echo ' 2  198.18.4.1  8.1 ms  7.9 ms'\n"
                "echo ' 3  * *'\n"
                "echo ' 4  198.18.9.5  21.7 ms  22.3 ms'\n"
                "echo ' 5  198.51.100.71  24.0 ms  24.6 ms'\n");
    // The file has to be executable to be started by its path, hence the chmod after the write.
    const auto path = (tools / "traceroute").string();
    ::chmod(path.c_str(), 0755);
    tr::Source s;
    s.runtime = &hub_->runtime();
    s.version = "2.1.0";
    s.status_base = "http://127.0.0.1:" + std::to_string(status.port());
    // Forcing the fallback makes the trace run the script, with no arguments, so the result does
    // not depend on the machine's network or tools.
    s.trace.force_fallback = true;
    s.trace.fallback = services::traceroute::Command{path, {}};
    return s;
  }

  template <typename T>
  T* dialog() const {
    // Null when no dialog is open or the open one is of another type, so callers assert on the
    // result before using it.
    return qobject_cast<T*>(workspace_->dialog_host()->dialog());
  }
  static void settle() {
    // Handling one event can post others, such as a layout followed by a repaint, so several
    // passes are made. This does not wait for background work; for that the tests use `eventually`
    // or `pump_until`.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  static void press(int key, Qt::KeyboardModifiers mods = {}) {
    // Keys go to the focused widget, so without a focus there is nowhere to send them. The ASSERT
    // leaves only this helper: the calling test goes on and fails at its own next check.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
    settle();
  }

  // Saves the window at the default size as `name` and 1000 px wide as `name`-1000; the
  // open dialog stays open and whole at both.
  void shoot(const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath("screenshots/views");
    // The suffix below is chosen by width alone, so the two pictures get separate names only while
    // the default width is not 1000. "dialog-edit" gives "dialog-edit.png" and
    // "dialog-edit-1000.png".
    for (const int width : {app::kDefaultWindowSize.width(), 1000}) {
      workspace_->resize(width, app::kDefaultWindowSize.height());
      settle();
      // The dialog covers the window and its panel lies whole inside it.
      auto* modal = qobject_cast<kit::modal::Modal*>(workspace_->dialog_host()->dialog());
      EXPECT_NE(modal, nullptr) << name.toStdString();
      // A missing modal is recorded as a failure but does not stop the loop, so the picture is
      // still saved and shows what was there instead.
      if (modal) {
        EXPECT_EQ(modal->size(), workspace_->size()) << name.toStdString() << " " << width;
        EXPECT_TRUE(modal->rect().contains(modal->panel()->geometry()))
            << name.toStdString() << " " << width;
      }
      const QString file = name + (width == 1000 ? "-1000" : "") + ".png";
      EXPECT_TRUE(workspace_->grab().toImage().save(dir.filePath("screenshots/views/" + file)))
          << file.toStdString();
    }
    // Back to the default size, so that checks and clicks after a shot meet the same layout as
    // before it.
    workspace_->resize(app::kDefaultWindowSize);
    settle();
  }
  void close_dialog() {
    // Escape dismisses the dialog without submitting it, and the wait keeps the next dialog from
    // being asked for while this one is still open. The focus then returns to the table, from
    // which the next key or action is dispatched.
    press(Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !workspace_->dialog_host()->is_open(); }));
    workspace_->server_table()->setFocus();
  }

  history_test::HistoryFixture history{false};
  fakes::TempFolder tools;
  fakes::HttpServer status;
  fakes::TempFolder qt;
};

TEST_F(DialogShotsTest, EditAndRemoveOfAFavourite) {
  open();
  press(Qt::Key_E, Qt::ControlModifier);
  auto* edit = dialog<dialogs::edit_server::EditServerDialog>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->group()->text(), "Harbour");
  EXPECT_EQ(edit->notes()->text(), "Admins on Discord");
  shoot("dialog-edit");
  close_dialog();

  press(Qt::Key_Delete);
  auto* remove = dialog<dialogs::confirm::ConfirmRemove>();
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->ids(), std::vector<std::string>{"source:" + kFirst});
  EXPECT_EQ(remove->name(), "Harbour Public | 24/7 Dust2");
  shoot("dialog-remove");
  close_dialog();
}

TEST_F(DialogShotsTest, HistoryChartsAndTablesWithData) {
  open();
  const std::tuple<std::string_view, const char*, bool> views[] = {
      {keys::OpenLatencyHistory::name, "dialog-latency-history", true},
      {keys::OpenPlayerHistory::name, "dialog-player-history", true},
      {keys::OpenMapHistory::name, "dialog-map-history", false},
  };
  for (const auto& [action, name, charted] : views) {
    SCOPED_TRACE(name);
    // Dispatched by action name from the focused widget; the result is false when nothing there
    // handles the action.
    ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), action));
    auto* view = dialog<hist::HistoryView>();
    ASSERT_NE(view, nullptr);
    // The view opens before its data has arrived, so its state is read only once loading has
    // ended. A failed load also ends the wait, which is why the error is checked next.
    history_test::pump_until([&] { return !view->state().loading(); });
    settle();
    EXPECT_FALSE(view->state().error());
    if (!charted) {
      ASSERT_EQ(view->maps_list()->count(), 3u);
      shoot(QString::fromLatin1(name) + "-data");
    } else {
      // Asserted before the series is dereferenced in the lines below.
      ASSERT_TRUE(view->state().series());
      EXPECT_FALSE(view->state().series()->points.empty());
      EXPECT_TRUE(view->chart()->isVisible());
      shoot(QString::fromLatin1(name) + "-chart");
      // The table form by a click on "Table".
      QTest::mouseClick(view->show_as_option(1), Qt::LeftButton);
      settle();
      EXPECT_TRUE(view->table()->isVisible());
      EXPECT_FALSE(view->chart()->isVisible());
      // One row for each point: the table and the chart are two forms of the same series.
      EXPECT_EQ(view->table()->count(), view->state().series()->points.size());
      shoot(QString::fromLatin1(name) + "-table");
    }
    close_dialog();
  }
}

TEST_F(DialogShotsTest, TracerouteWithHops) {
  // The lambda is called on the spot, so `on` receives a finished reply with status 200. It is
  // registered before the dialog opens, so a request from the dialog finds an answer.
  status.on(tr::kLookingGlassPath, [] {
    fakes::HttpReply r;
    r.status = 200;
    return r;
  }());
  open();
  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::OpenTraceroute::name));
  auto* view = dialog<tr::TracerouteView>();
  ASSERT_NE(view, nullptr);
  // The trace and the looking glass answer arrive separately, and the picture needs both.
  ASSERT_TRUE(eventually([&] {
    return view->state().run().phase.kind == tr::Phase::Kind::Done && view->state().looking_glass();
  }));
  settle();
  // Five rows, so the silent hop keeps its place in the list. Only the first 34 characters of the
  // status are compared; the wording after them is left open.
  EXPECT_EQ(view->rows().size(), 5u);
  EXPECT_EQ(view->status_text().left(34), "Reached the server in 5 hops, no l");
  shoot("dialog-traceroute-hops");
  close_dialog();
}

TEST_F(DialogShotsTest, AboutWithAFoundUpdate) {
  fakes::TempFolder config;
  const upd::CheckState check{
      1,
      upd::Release{
          "2.3.0", "https://dl.example.com/Tarvik-2.3.0.zip",
          std::string("Faster server lists.\nThe traceroute dialog names each hop's network."),
          true},
      std::nullopt};
  // The check result is saved before the update state is built on the same folder, so the state
  // can pick up the release from disk. 2.3.0 is newer than the app version of 2.1.0 set below,
  // hence the offer on the button.
  ASSERT_TRUE(upd::save(config.path(), check).ok());
  state::update::Options options;
  options.app_version = "2.1.0";
  // Does nothing, so a request to quit for the update cannot end the test process.
  options.quit = [] {};
  // Set before `open()`, and with a fixed kind of install, so the dialog offers the same on
  // whatever platform the test runs.
  ui::Global<state::update::UpdateState>::set(std::make_shared<state::update::UpdateState>(
      config.path(), options, upd::install::InstallKind{upd::install::MacApp{"/Applications"}},
      true));
  open();
  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::OpenAbout::name));
  auto* about = workspace_->dialog_host()->dialog();
  ASSERT_NE(about, nullptr);
  auto* update = about->findChild<kit::button::Button*>("about-update");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->caption(), "Update to 2.3.0");
  EXPECT_TRUE(update->isVisible());
  shoot("dialog-about-update");
  close_dialog();
}

TEST_F(DialogShotsTest, ImportDialogsWithAFileRead) {
  const auto settings = qt.path() / "settings.ini";
  const auto old_history = qt.path() / "qlm_analytics.db";
  // Binary mode keeps the CRLF line ends as they are in the string; text mode on Windows would
  // write a second carriage return.
  std::ofstream(settings, std::ios::binary) << kQtSettings;
  history_test::sqlite3_cli(old_history, qt_history_script());
  // The variables name the files to import, and are set ahead of `open()` so that they hold from
  // the moment the window is built.
  test_support::EnvVar settings_var("QLM_QT_SETTINGS", settings.c_str());
  test_support::EnvVar history_var("QLM_QT_HISTORY", old_history.c_str());
  open();

  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::ImportQtSettings::name));
  auto* servers = dialog<dialogs::qt_import::QtImportDialog>();
  ASSERT_NE(servers, nullptr);
  ASSERT_TRUE(eventually(
      [&] { return std::holds_alternative<dialogs::qt_import::Loaded>(servers->state()); }));
  // Two of the four entries in the file count: the first is already the favourite `kFirst`, and
  // the last has port 0. That leaves the "Clan server" and "Example" ones.
  EXPECT_EQ(servers->submit_button()->caption(), "Import 2 servers");
  shoot("dialog-import-servers-read");
  close_dialog();

  ASSERT_TRUE(ui::dispatch(QApplication::focusWidget(), keys::ImportQtHistory::name));
  auto* old = dialog<dialogs::qt_history::QtHistoryDialog>();
  ASSERT_NE(old, nullptr);
  // The old database is read in the background, so the caption is checked only once the dialog has
  // reached its scanned phase.
  ASSERT_TRUE(eventually(
      [&] { return std::holds_alternative<dialogs::qt_history::Scanned>(old->phase()); }));
  EXPECT_EQ(old->submit_button()->caption(), "Import history");
  shoot("dialog-import-history-read");
  close_dialog();
}

}  // namespace

/*
 * Drives a real, shown workspace window through dispatched actions, key presses and mouse events,
 * then checks what the user would meet: layout, focus, dialogs, status texts and painted pixels.
 * Tests build the window with make() over some number of demo rows, dispatch actions with act()
 * from the focused widget, and read the result from the window's views or from the layout saved in
 * dir_. Without a factory argument the dialogs are plain widgets recorded in opened_; with
 * app::app_dialogs() they are the real ones and opened_ stays empty. Since act() and many key
 * presses start at the focused widget, each step depends on where the one before left the focus.
 * Effects that come by timer or queued event are awaited with eventually().
 */
#include "app/workspace.h"

#include <QAccessible>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <functional>

#include "app/dialog_factory.h"
#include "app/status_bar.h"
#include "dialogs/history/history_view.h"
#include "dialogs/traceroute/traceroute_view.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/select/select.h"
#include "kit/split/split_pane.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/masters_picker/masters_picker.h"
#include "panels/server_table/server_table.h"
#include "panels/title_bar/title_bar.h"
#include "state/browser/browser.h"
#include "state/browser/prefs.h"
#include "support/selection_for_tests.h"
#include "workspace_fixture.h"

namespace {

TEST_F(WorkspaceTest, BuildsTheWindowTreeWithDemoRowsAndStatusTexts) {
  auto& ws = make(40);
  for (const char* id :
       {"workspace", "title-bar", "split-main", "split-top", "servers", "info-panel", "bottom-tabs",
        "status-bar", "about-version", "reset-layout"}) {
    // The workspace is checked by its own name first, because findChild looks only at descendants
    // and would never return the window itself.
    EXPECT_TRUE(ws.objectName() == id || ws.findChild<QWidget*>(id)) << id;
  }
  EXPECT_EQ(ws.server_table()->row_count(), 40u);
  // One snapshot of the inputs serves both the visible text and the accessible description below,
  // so the two are held to the same numbers.
  const auto in = ws.status_inputs();
  EXPECT_EQ(in.demo, 40u);
  EXPECT_EQ(ws.status_bar()->counts()->text().toStdString(), app::counts_text(in));
  EXPECT_TRUE(ws.status_bar()->items()->text().startsWith("40 demo"));
  EXPECT_EQ(ws.status_bar()->about()->caption(), QString("v2.1.0"));
  auto* status = QAccessible::queryAccessibleInterface(ws.status_bar());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Description).toStdString(), app::accessible_text(in));
  EXPECT_EQ(ws.status_bar()->about()->tooltip_text(),
            QString("About Tarvik and check for updates"));
  // The table holds focus at start.
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, ASavedRegionFilterFindsRowsThroughTheAppsOwnCountryLookup) {
  state::browser::Shared prefs;
  prefs.region = qlm_core::region::Region::Europe;
  // The preferences must be on disk before make(), as the window is given dir_ when it is built.
  state::browser::save_prefs(dir_, prefs);
  auto& ws = make(40);
  // Demo rows span several regions: some are in Europe, not all of them.
  EXPECT_TRUE(eventually([&] { return ws.server_table()->row_count() > 0; }));
  // Both bounds are needed: more than 0 rows alone would pass with the filter ignored, and fewer
  // than 40 alone would pass if no row's country were found.
  EXPECT_LT(ws.server_table()->row_count(), 40u);
}

TEST_F(WorkspaceTest, SelectionOfTwoRowsShowsInTheStatusBar) {
  auto& ws = make(10);
  ws.server_table()->select_only(1);
  EXPECT_TRUE(ws.status_bar()->selection()->isHidden());
  // The range starts at row 1, left there by select_only, and includes both ends: rows 1, 2 and 3,
  // hence "3 selected".
  ws.server_table()->select_row(3, model::selection::Selection::kAddRange);
  EXPECT_TRUE(eventually([&] {
    return ws.status_bar()->selection()->text() == QString("3 selected");
  })) << "ws.status_bar()->selection()->text()";
}

TEST_F(WorkspaceTest, SplitRatiosAreClampedAndSavedOnce) {
  auto& ws = make(0);
  ws.set_top_ratio(5.f);
  // NaN compares false with every bound, so a plain clamp could let it through; the valid call
  // after it must still land on the limit.
  ws.set_left_ratio(std::numeric_limits<float>::quiet_NaN());
  ws.set_left_ratio(0.05f);
  EXPECT_FLOAT_EQ(ws.layout().top, 0.88f);
  EXPECT_FLOAT_EQ(ws.layout().left, 0.12f);
  // The save waits for layout_delay, 5 ms in the fixture, so the file is awaited before it is
  // loaded. 5 was stored as 0.88 and 0.05 as 0.12, and the file must hold the clamped values.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "layout-native.json"); }));
  auto saved = persist::layout::load(dir_);
  EXPECT_FLOAT_EQ(saved.top, 0.88f);
  EXPECT_FLOAT_EQ(saved.left, 0.12f);
}

TEST_F(WorkspaceTest, SplitPanesRestoreTheirDefaultAndDragsStayClamped) {
  auto& ws = make(0);
  // Both ratios are moved off their defaults, 0.72 for left and 0.64 for top, or the double-clicks
  // below would prove nothing.
  ws.set_left_ratio(0.3f);
  ws.set_top_ratio(0.3f);
  // The names cross here: split-top holds the left ratio, as it divides the upper area side by
  // side, and split-main holds the top ratio.
  auto* top = ws.split_top();
  auto* main = ws.split_main();
  ASSERT_TRUE(top && main);
  EXPECT_FLOAT_EQ(top->ratio(), 0.3f);
  QTest::mouseDClick(top->handle(), Qt::LeftButton);
  QTest::mouseDClick(main->handle(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(ws.layout().left, 0.72f);
  EXPECT_FLOAT_EQ(ws.layout().top, 0.64f);
  EXPECT_FLOAT_EQ(top->ratio(), 0.72f);
  // Dragging the bottom divider past the window's bottom edge stops at the clamp.
  auto* handle = main->handle();
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 2));
  // The event is built by hand so that it reports the left button as held without being caused by
  // a button, which is what a drag looks like. Its y of 2000 lies far below the 800 pixel high
  // window.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 2000), handle->mapToGlobal(QPointF(5, 2000)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 2000));
  // More than 0.64 shows that the drag moved the divider at all; 0.88 is the limit that
  // set_top_ratio keeps too.
  EXPECT_LE(ws.layout().top, 0.88f);
  EXPECT_GT(ws.layout().top, 0.64f);
  // The bottom panel keeps its minimum height.
  EXPECT_GE(main->second_rect().height(), 90);
}

TEST_F(WorkspaceTest, SourceAndTabChangesPersistAndReopen) {
  make(0);
  act(keys::TabLog::name);
  act(keys::SourceHistory::name);
  // The source was changed last, so once the file shows History the earlier tab change must be in
  // it as well and can be read without another wait.
  EXPECT_TRUE(eventually([&] {
    return persist::layout::load(dir_).source == persist::layout::SourceTab::History;
  })) << "persist::layout::load(dir_).source";
  EXPECT_EQ(persist::layout::load(dir_).bottom_tab, persist::layout::BottomTab::Log);
  // make() alone would build the second window while the first still lives, because assigning to
  // workspace_ destroys the old one only afterwards.
  workspace_.reset();
  auto& again = make(0);
  EXPECT_EQ(again.browser()->active(), persist::layout::SourceTab::History);
}

TEST_F(WorkspaceTest, ResetLayoutRestoresDefaultsAndKeepsTheSource) {
  auto& ws = make(0);
  // The top ratio, the column widths and the bottom tab are set away from their defaults so that
  // the reset has something to undo. The source is set as well, to show that the reset leaves it
  // alone.
  ws.set_top_ratio(0.2f);
  ws.on_table_event(panels::server_table::ColumnsResized{{{"Map", 200.f}}});
  act(keys::SourceInternet::name);
  act(keys::TabRules::name);
  // The status bar's "Reset layout" dispatches the action.
  QTest::mouseClick(ws.status_bar()->reset(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(ws.layout().top, 0.64f);
  EXPECT_FLOAT_EQ(ws.layout().left, 0.72f);
  EXPECT_TRUE(ws.layout().columns.empty());
  EXPECT_EQ(ws.layout().bottom_tab, persist::layout::BottomTab::Players);
  EXPECT_EQ(ws.bottom_panel()->tab(), persist::layout::BottomTab::Players);
  EXPECT_EQ(ws.layout().source, persist::layout::SourceTab::Internet);
}

TEST_F(WorkspaceTest, ColumnsResizedStoresOrRemovesTheServersWidths) {
  auto& ws = make(0);
  ws.on_table_event(panels::server_table::ColumnsResized{{{"Map", 200.f}}});
  EXPECT_EQ(ws.layout().columns.at("servers").at("Map"), 200.f);
  // An event without widths means that no column has a width of its own any more, so the whole
  // "servers" entry goes instead of staying behind empty.
  ws.on_table_event(panels::server_table::ColumnsResized{});
  EXPECT_FALSE(ws.layout().columns.contains("servers"));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "layout-native.json"); }));
}

TEST_F(WorkspaceTest, ReplacingADialogReturnsFocusToWhereItWasBefore) {
  auto& ws = make(5);
  ws.server_table()->select_row(0, model::selection::Selection::kRange);
  // Kept as a pointer to compare at the end: focus has to come back to this very widget after two
  // dialogs.
  QWidget* before = QApplication::focusWidget();
  ASSERT_TRUE(before);
  act(keys::OpenSettings::name);
  EXPECT_EQ(open_dialog_name(), QString("dialog-%1").arg(static_cast<int>(DialogId::Settings)));
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "field");
  // At this moment focus is in the first dialog's field, which is about to go. The replacement
  // must therefore carry over the widget remembered by the first dialog and not remember the
  // field.
  act(keys::AddServer::name);
  EXPECT_EQ(open_dialog_name(), QString("dialog-%1").arg(static_cast<int>(DialogId::AddServer)));
  // Settings and About are refused while a dialog is open.
  act(keys::OpenSettings::name);
  act(keys::OpenAbout::name);
  // Two requests reached the factory, Settings and AddServer; the two refused actions never got
  // that far.
  EXPECT_EQ(opened_.size(), 2u);
  // Closing the dialog's own widget closes the layer and gives focus back.
  ws.dialog_host()->dialog()->close();
  // The layer learns of the close through events, so its closing is awaited.
  EXPECT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }));
  EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(WorkspaceTest, HelpToggleClosesAnyDialogAndAboutMarkIsClearedByAReplacement) {
  auto& ws = make(0);
  act(keys::OpenAbout::name);
  EXPECT_TRUE(ws.dialog_host()->is_about());
  // An open About dialog is not listed among the things a restart would close, while the dialog
  // that replaces it further down is.
  EXPECT_TRUE(ws.restart_closes().empty());
  act(keys::ToggleHelp::name);
  // With a dialog open, the help toggle only closes it. The count of one request below shows that
  // Help was not opened in its place.
  EXPECT_FALSE(ws.dialog_host()->is_open());
  EXPECT_EQ(opened_.size(), 1u);

  act(keys::OpenAbout::name);
  act(keys::BatchAdd::name);
  EXPECT_FALSE(ws.dialog_host()->is_about());
  // The About mark belongs to the dialog and not to the layer: if it outlived the replacement,
  // this list would wrongly stay empty.
  EXPECT_EQ(ws.restart_closes(), std::vector<std::string>{"the open dialog"});
  act(keys::ToggleHelp::name);
  EXPECT_FALSE(ws.dialog_host()->is_open());
  // Now nothing is open, so the same action takes its other branch and opens Help.
  act(keys::ToggleHelp::name);
  EXPECT_EQ(open_dialog_name(), QString("dialog-%1").arg(static_cast<int>(DialogId::Help)));
}

TEST_F(WorkspaceTest, ActionsNeedingAFocusedRowOpenNothingWithoutOne) {
  auto& ws = make(3);
  // Clears the selection and with it the focused row, so that the two actions below have no row to
  // work on.
  model::list::SelectionForTests::reset(ws.browser()->active_list().list());
  act(keys::OpenTraceroute::name);
  act(keys::OpenPlayerHistory::name);
  EXPECT_TRUE(opened_.empty());
  ws.server_table()->select_row(2, model::selection::Selection::kRange);
  act(keys::OpenMapHistory::name);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].id, DialogId::History);
  // The request carries the view as a plain number, and 2 is the one sent by the map history
  // action.
  EXPECT_EQ(opened_[0].history_view, 2);
  EXPECT_EQ(opened_[0].addresses.size(), 1u);
  EXPECT_FALSE(opened_[0].offline);
  // Once the focused row's latest query got no answer, its history opens as offline.
  auto& state = ws.browser()->active_list();
  // The focus is an optional and is read without a check; select_row above is what guarantees that
  // it has a value.
  const std::size_t focus = *state.list().selection().focus();
  // The failure is handed straight to the list as a one-element span, so no query has to run and
  // time out.
  const model::list::IdResult failed{
      state.list().entries()[focus].id,
      model::server::QueryResult(std::string("no response from server"))};
  state.list().apply(std::span(&failed, 1), 1, *state.env().lookup);
  // The first history dialog is still open here. Unlike Settings and About, a history action is
  // not refused then but makes a second request.
  act(keys::OpenMapHistory::name);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_TRUE(opened_[1].offline);
}

TEST_F(WorkspaceTest, FocusFallsBackToTheListWhenTheEarlierElementIsGone) {
  auto& ws = make(3);
  auto* stray = new QLineEdit(&ws);
  stray->show();
  stray->setFocus();
  EXPECT_TRUE(eventually([&] { return stray->hasFocus(); }));
  act(keys::AddServer::name);
  // The widget that focus should return to is destroyed while the dialog is open, so
  // close_dialog() must notice that it is gone and choose the table instead.
  delete stray;
  ws.close_dialog();
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, SourceActionKeepsFocusInAnOpenDialog) {
  auto& ws = make(3);
  act(keys::AddServer::name);
  // Without a dialog a source action puts focus on the table; here that would take the keyboard
  // away from the dialog's field.
  act(keys::SourceInternet::name);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "field");
  ws.close_dialog();
  act(keys::SourceFavorites::name);
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, FocusFilterAndEscapeInTheEmptyFilterReturnToTheList) {
  auto& ws = make(5);
  EXPECT_EQ(ws.describe_focus(), "table");
  act(keys::FocusFilter::name);
  ASSERT_TRUE(eventually([&] { return ws.title_bar()->filter_view()->hasFocus(); }));
  EXPECT_EQ(ws.describe_focus(), "filter");
  // The filter is empty, so Escape has no text to clear and leaves the field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return ws.server_table()->focus_handle().is_focused(); }));
  // While a dialog is open the filter is not focused.
  act(keys::AddServer::name);
  act(keys::FocusFilter::name);
  // Nothing can be awaited when focus must stay put, so the pending events are run to give a wrong
  // move the chance to happen before the check.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "field");
  EXPECT_EQ(ws.describe_focus(), "[dialog open] dialog");
}

TEST_F(WorkspaceTest, TheSettingsDialogOpensInTheLayerAndGivesFocusBackOnCancel) {
  auto& ws = make(3, app::app_dialogs());
  act(keys::OpenSettings::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  // This named child stands for the settings dialog here and again below, where it shows that the
  // dialog was not replaced.
  EXPECT_TRUE(ws.dialog_host()->findChild<QWidget*>("settings-buttons"));
  EXPECT_EQ(ws.describe_focus(), "[dialog open] dialog");
  // Dialogs that do not exist yet open nothing and leave the settings dialog open.
  act(keys::AddServer::name);
  EXPECT_TRUE(ws.dialog_host()->findChild<QWidget*>("settings-buttons"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }));
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

// The dialog layer paints the window under the dim from a picture, and the window's own
// repaints stop at the layer. Each step changes what lies under the dialog; what is on screen
// must then be what a fresh picture shows.
TEST_F(WorkspaceTest, TheDimmedWindowUnderADialogFollowsChangesBelowIt) {
  auto& ws = make(60, app::app_dialogs());
  ws.resize(1280, 800);
  ws.server_table()->select_only(2);
  // Waits for the online count to appear before the first picture, so that this change is not
  // mistaken for one made by a step.
  ASSERT_TRUE(eventually([&] { return ws.status_bar()->counts()->text().contains("Online"); }));
  act(keys::OpenSettings::name);
  auto* host = ws.dialog_host();
  ASSERT_TRUE(host->is_open());
  // Reads the pixels really on the screen, not a new rendering, so a stale picture under the dim
  // would be seen. Several event rounds are run because one update can post another. RGB32 gives
  // both kinds of picture the same format, which makes them comparable.
  auto on_screen = [&] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // A picture drawn in turns shows once it is complete.
    EXPECT_TRUE(eventually([&] { return !host->rebuilding(); }));
    QApplication::processEvents();
    return ws.screen()->grabWindow(ws.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  // Drops the kept picture and renders the window anew, which gives the reference that the screen
  // is compared with.
  auto retaken = [&] {
    host->backdrop_changed();
    return ws.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  QImage before = on_screen();
  ASSERT_EQ(before, retaken());
  // Nothing changed: the picture is reused.
  const auto builds = host->backdrop_builds();
  host->update();
  EXPECT_EQ(on_screen(), before);
  EXPECT_EQ(host->backdrop_builds(), builds);
  // A picture drawn view by view over several turns is the one taken at once.
  host->below_changed();
  // below_changed() starts a rebuild that is spread over event turns, so right after the call it
  // is still under way; on_screen() then waits for its end.
  EXPECT_TRUE(host->rebuilding());
  EXPECT_EQ(on_screen(), before);
  EXPECT_EQ(host->backdrop_builds(), builds + 1);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool visible = true;  // false: nothing under the dim draws with the palette
  };
  const Step steps[] = {
      {"selection", [&] { ws.server_table()->select_only(7); }},
      {"rows",
       [&] {
         const auto rows = ws.server_table()->row_count();
         ws.browser()->set_query("Zombie");
         // A failed ASSERT_TRUE returns from this lambda only, so the loop would still go on to
         // its own checks for this step.
         ASSERT_TRUE(eventually([&] { return ws.server_table()->row_count() != rows; }));
       }},
      {"size", [&] { ws.resize(1100, 760); }},
      {"palette",
       [&] {
         QPalette p = ws.palette();
         p.setColor(QPalette::Window, p.color(QPalette::Base));
         ws.setPalette(p);
       },
       false},
  };
  for (const auto& step : steps) {
    // Read anew in each step, because retaken() at the end of the previous step asks for a fresh
    // picture and can raise the count.
    const auto taken = host->backdrop_builds();
    step.change();
    // The screen must be read before retaken() is called: that call refreshes the picture and
    // would hide one that had not followed the change.
    const QImage after = on_screen();
    // Only an increase is asked for, since one change, such as a resize, may lead to more than one
    // build.
    EXPECT_GT(host->backdrop_builds(), taken) << step.what;
    if (step.visible) {
      EXPECT_NE(after, before) << step.what;
    }
    EXPECT_EQ(after, retaken()) << step.what;
    // The next step has to differ from this state, not from the very first one.
    before = after;
  }
}

// A dialog opening over the window shows a few frames later, with its first picture drawn in
// turns; until then the screen shows the window without it. That picture must be the one
// taken at once, and a grab made at once must show the dialog on it too.
TEST_F(WorkspaceTest, ADialogShowsWithAFirstPictureEqualToOneTakenAtOnce) {
  auto& ws = make(60, app::app_dialogs());
  ws.resize(1280, 800);
  ws.server_table()->select_only(2);
  ASSERT_TRUE(eventually([&] { return ws.status_bar()->counts()->text().contains("Online"); }));
  auto* host = ws.dialog_host();
  auto screen = [&] {
    return ws.screen()->grabWindow(ws.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  auto grab = [&] { return ws.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  QApplication::processEvents();
  // The window without a dialog, which the screen must go on showing while the dialog is held
  // back.
  const QImage without = screen();

  act(keys::OpenSettings::name);
  ASSERT_TRUE(host->is_open());
  EXPECT_TRUE(host->held_back());
  // Not even a view of the dialog repainting on its own shows before the picture.
  for (auto* view : host->dialog()->findChildren<QWidget*>()) view->update();
  QApplication::processEvents();
  // The picture may already be finished after this round of events, so the screen is compared only
  // if the dialog is still held back.
  if (host->held_back()) {
    EXPECT_EQ(screen(), without);
  }
  ASSERT_TRUE(eventually([&] { return !host->held_back() && !host->rebuilding(); }));
  QApplication::processEvents();
  const QImage first = screen();
  EXPECT_NE(first, without);
  host->backdrop_changed();
  // The order matters: `first` was read from the screen before backdrop_changed() dropped the
  // picture, so the one drawn in turns is compared with one taken at once.
  EXPECT_EQ(first, grab());

  ws.close_dialog();
  act(keys::OpenSettings::name);
  // No events run between opening and grabbing, so the grab itself has to finish the picture and
  // end the holding back, as the next check shows.
  EXPECT_EQ(grab(), first);
  EXPECT_FALSE(host->held_back());
}

TEST_F(WorkspaceTest, HistoryActionsOpenTheHistoryDialogForTheFocusedRow) {
  auto& ws = make(3, app::app_dialogs());
  ws.server_table()->select_row(1, model::selection::Selection::kRange);
  act(keys::OpenLatencyHistory::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  auto* dialog = ws.dialog_host()->findChild<dialogs::history::HistoryView*>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->title().startsWith("Latency \u2014 "));
  // The rows here are demo rows: the dialog says so and reads nothing.
  EXPECT_EQ(dialog->error_text(), "Demo row: no history is recorded for it.");
  act(keys::OpenMapHistory::name);
  bool maps = false;
  // The latency dialog may still be among the children after its replacement, so all history views
  // are searched for one that is visible and shows maps.
  for (auto* d : ws.dialog_host()->findChildren<dialogs::history::HistoryView*>()) {
    maps = maps || (d->isVisible() && d->state().view() == dialogs::history::View::Maps);
  }
  EXPECT_TRUE(maps);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }));
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, TracerouteOpensForTheFocusedRowAndClosesWithEscape) {
  auto& ws = make(3, app::app_dialogs());
  ws.server_table()->select_row(1, model::selection::Selection::kRange);
  act(keys::OpenTraceroute::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  auto* dialog = ws.dialog_host()->findChild<dialogs::traceroute::TracerouteView*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title(), "Traceroute");
  // Demo rows never reach a socket.
  EXPECT_EQ(dialog->status_text(), "Demo servers can't be traced.");
  // Escape is sent to the focused widget, so focus inside the dialog is what lets the dialog
  // receive it.
  EXPECT_TRUE(dialog->close_button()->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }));
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, DropDownsInsideTheSettingsDialogKeepTheKeyboard) {
  auto& ws = make(3, app::app_dialogs());
  act(keys::OpenSettings::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  // The drop-down is recognised by its last option, "Custom…"; if several visible ones match, the
  // last found is used.
  kit::select::Select* select = nullptr;
  for (auto* s : ws.dialog_host()->findChildren<kit::select::Select*>()) {
    if (s->isVisible() && s->options().last() == QString("Custom\u2026")) select = s;
  }
  ASSERT_TRUE(select);
  select->setFocus(Qt::TabFocusReason);
  QTest::keyClick(select, Qt::Key_Down);
  ASSERT_TRUE(select->menu());
  // The open list holds the focus itself, which is why the keys below go to the focused widget and
  // not to the select.
  EXPECT_EQ(QApplication::focusWidget(), select->menu());
  // Escape on the open list closes only the list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !select->menu(); }));
  EXPECT_TRUE(ws.dialog_host()->is_open());
  EXPECT_EQ(QApplication::focusWidget(), select);
  // "Custom…" is reached and chosen from the keyboard.
  QTest::keyClick(select, Qt::Key_Down);
  ASSERT_TRUE(select->menu());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  // End moves only the highlight to the last option, index size - 1; the choice is made by Return
  // below.
  EXPECT_EQ(select->menu()->highlighted(),
            std::optional<std::size_t>(select->options().size() - 1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(eventually([&] { return !select->menu(); }));
  EXPECT_EQ(select->selected(), static_cast<std::size_t>(select->options().size() - 1));
  EXPECT_TRUE(ws.dialog_host()->is_open());
}

TEST_F(WorkspaceTest, AClickOnTheDialogBackdropKeepsEscapeWorking) {
  auto& ws = make(3, app::app_dialogs());
  act(keys::OpenSettings::name);
  ASSERT_TRUE(ws.dialog_host()->is_open());
  QWidget* focused = QApplication::focusWidget();
  // The point (4, 4) is in the corner of the layer, outside the dialog. If the click took the
  // focus away, Escape would no longer start from inside the dialog.
  QTest::mouseClick(ws.dialog_host(), Qt::LeftButton, {}, QPoint(4, 4));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), focused);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); }));
}

TEST_F(WorkspaceTest, MastersPickerFillsTheLeftPaneWhileNoMasterIsEnabled) {
  auto& ws = make(3);
  // Precondition: with a master enabled, the picker would not take the table's place. The fresh
  // folder provides this.
  ASSERT_TRUE(ws.browser()->masters_empty());
  act(keys::SourceMasters::name);
  EXPECT_TRUE(ws.masters_picker_shown());
  auto* picker = ws.findChild<QWidget*>("masters-picker");
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_FALSE(ws.server_table()->isVisible());
  // What the user types next goes into the picker's search.
  auto* typed_into = QApplication::focusWidget();
  ASSERT_TRUE(typed_into);
  EXPECT_EQ(typed_into->objectName(), "input-Search master servers");
  QTest::keyClicks(typed_into, "eu");
  // The widget was found by name as a plain QWidget, so the cast relies on that name belonging to
  // the picker.
  EXPECT_EQ(static_cast<panels::masters_picker::MastersPicker*>(picker)->search()->text(), "eu");
  act(keys::SourceFavorites::name);
  EXPECT_FALSE(ws.masters_picker_shown());
  EXPECT_TRUE(ws.server_table()->isVisible());
  EXPECT_TRUE(ws.server_table()->focus_handle().is_focused());
}

TEST_F(WorkspaceTest, BrowserNoticeAndBottomTabsReachTheirViews) {
  auto& ws = make(3);
  ws.browser()->set_notice("Added 2 · 1 already in favorites");
  EXPECT_TRUE(eventually([&] { return ws.status_bar()->notice()->isVisible(); }));
  EXPECT_EQ(ws.status_bar()->notice()->text(), QString("Added 2 · 1 already in favorites"));
  act(keys::TabRules::name);
  EXPECT_EQ(ws.bottom_panel()->tab(), persist::layout::BottomTab::Rules);
  // The panel has already switched by now; the layout is given time to follow.
  EXPECT_TRUE(
      eventually([&] { return ws.layout().bottom_tab == persist::layout::BottomTab::Rules; }));
  // With a dialog open the chat tab is shown and the focus stays in the dialog.
  act(keys::AddServer::name);
  act(keys::TabChat::name);
  EXPECT_EQ(ws.bottom_panel()->tab(), persist::layout::BottomTab::Chat);
  // Chat is a tab one types in, so showing it could draw the focus out of the dialog; here only
  // the tab may change.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "field");
}

}  // namespace

namespace {

// A name for the focused widget: its own, or its nearest named parent's and its kind.
QString focus_name() {
  QWidget* w = QApplication::focusWidget();
  if (!w) return "-";
  if (!w->objectName().isEmpty()) return w->objectName();
  // For example, an unnamed QWidget inside "servers" gives "servers>QWidget", which keeps the path
  // in a failure message readable.
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (!p->objectName().isEmpty())
      return QString("%1>%2").arg(p->objectName(), w->metaObject()->className());
  }
  return w->metaObject()->className();
}

TEST_F(WorkspaceTest, TabWalksTheWindowInItsVisualOrderThroughTheSplitters) {
  auto& ws = make(40);
  ws.resize(1360, 860);
  QApplication::processEvents();
  act(keys::FocusFilter::name);
  ASSERT_TRUE(eventually([&] { return ws.title_bar()->filter_view()->hasFocus(); }));
  QWidget* start = QApplication::focusWidget();
  QWidget* list = ws.server_table()->focus_handle().widget();
  ASSERT_NE(list, nullptr);
  QStringList walk;
  std::vector<QPoint> at;  // where each stop is drawn, in window coordinates
  std::vector<QWidget*> stops;
  int to_list = -1;
  // The limit of 80 ends the walk if focus gets caught in a loop that never returns to the start.
  // At i = 0 the focus is on the start itself, so the check for a full round begins at 1.
  for (int i = 0; i < 80; ++i) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    if (i > 0 && w == start) break;
    if (w == list && to_list < 0) {
      to_list = i;
      ws.grab().save(QCoreApplication::applicationDirPath() + "/workspace-tab-reaches-list.png");
    }
    walk << focus_name();
    stops.push_back(w);
    // The centre is taken before Tab is pressed, so walk, stops and at share one index for each
    // stop.
    at.push_back(w->mapTo(&ws, w->rect().center()));
    QTest::keyClick(w, Qt::Key_Tab);
    QApplication::processEvents();
  }
  const std::string path = walk.join(" / ").toStdString();
  EXPECT_EQ(QApplication::focusWidget(), start) << path;  // round the window and back
  EXPECT_GT(to_list, 0) << path;
  // Each divider is a stop between its panes' stops.
  auto* top = ws.findChild<kit::split::SplitPane*>("split-top");
  auto* main = ws.findChild<kit::split::SplitPane*>("split-main");
  ASSERT_TRUE(top && main);
  auto* left = ws.findChild<QWidget*>("left-pane");
  auto* bottom = ws.findChild<QWidget*>("bottom-tabs");
  ASSERT_TRUE(left && bottom);
  const auto top_at = std::find(stops.begin(), stops.end(), top->handle());
  const auto main_at = std::find(stops.begin(), stops.end(), main->handle());
  ASSERT_NE(top_at, stops.end()) << path;
  ASSERT_NE(main_at, stops.end()) << path;
  // The neighbours on both sides are read below, so the handle must be neither the first nor the
  // last stop.
  ASSERT_TRUE(top_at != stops.begin() && top_at + 1 != stops.end()) << path;
  // The stop before this divider lies in the left pane; the one after it lies in split-top but
  // outside that pane, so on the right side.
  EXPECT_TRUE(left->isAncestorOf(*(top_at - 1))) << path;
  EXPECT_TRUE(top->isAncestorOf(*(top_at + 1)) && !left->isAncestorOf(*(top_at + 1))) << path;
  ASSERT_TRUE(main_at != stops.begin() && main_at + 1 != stops.end()) << path;
  // The same for the lower divider: the stop before it is anywhere in split-top, the one after it
  // in split-main but below split-top.
  EXPECT_TRUE(top->isAncestorOf(*(main_at - 1))) << path;
  EXPECT_FALSE(top->isAncestorOf(*(main_at + 1))) << path;
  EXPECT_TRUE(main->isAncestorOf(*(main_at + 1))) << path;
  // Shift+Tab meets both on the way back.
  QStringList back;
  // The first walk ended on the start again, so the way back begins from the same widget. Qt
  // reports Shift+Tab as Key_Backtab, hence that key together with the modifier.
  for (int i = 0; i < 80; ++i) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    if (i > 0 && w == start) break;
    back << focus_name();
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::processEvents();
  }
  EXPECT_TRUE(back.contains("split-top-handle")) << back.join(" / ").toStdString();
  EXPECT_TRUE(back.contains("split-main-handle")) << back.join(" / ").toStdString();
  // The focused divider shows it: its fill is the focus colour.
  top->handle()->setFocus(Qt::TabFocusReason);
  const QImage grabbed = top->handle()->grab().toImage();
  EXPECT_EQ(grabbed.pixelColor(grabbed.width() - 1, grabbed.height() / 2),
            kit::style::kSplit.focus);
  // Controls drawn on one line are visited from left to right.
  for (std::size_t i = 1; i < at.size(); ++i) {
    // Centres at most 4 pixels apart in height count as one line: 20 and 23 are compared, 20 and
    // 60 are not. Only neighbouring stops are compared, so a step to another line may go left.
    if (std::abs(at[i].y() - at[i - 1].y()) <= 4) {
      EXPECT_GT(at[i].x(), at[i - 1].x()) << walk[int(i - 1)].toStdString() << " then "
                                          << walk[int(i)].toStdString() << " in " << path;
    }
  }
}

}  // namespace

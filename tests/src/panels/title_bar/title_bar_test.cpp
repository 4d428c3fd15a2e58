/*
 * Tests the title bar against a live browser in both directions: what the user types, picks or
 * clicks must reach the browser or the action list, and what changes in the browser must show in
 * the controls. Further tests cover the layout, from the compact limit to the caption buttons, the
 * inset and the measured right side. Browser changes and layout passes reach the bar partly
 * through deferred events, so most steps call settle() before they look. The first refresh round
 * starts with the fixture and stays running until a test opens the querier's gate.
 */
#include "fixture.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/label/label.h"
#include "kit/menu/context_menu.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "kit/tooltip/tooltip.h"
#include "panels/title_bar/caption_button.h"
#include "panels/title_bar/drag_area.h"
#include "support/a11y_events.h"
#include "ui/key_context.h"

namespace {

using namespace title_bar_test;
using kit::button::Button;
using model::list::GroupFilter;

// Turns the bar's own caption buttons on through the options, so these tests don't depend on the
// environment variable.
TitleBarOptions own() {
  TitleBarOptions options;
  options.own_buttons = true;
  return options;
}

QStringList options_of(TitleBar* bar) {
  return bar->group_select()->options();
}

TEST_F(TitleBarTest, BuildsTheRowWithItsControlsTooltipsAndShortcuts) {
  make();
  EXPECT_TRUE(ui::key_context(bar).contains("TitleBar"));
  EXPECT_EQ(bar->title_row()->objectName(), "title-bar");
  EXPECT_EQ(bar->title_row()->height(), 44);
  // Looked up by object name and then compared with the accessor, so both ways of reaching the
  // control must lead to the same widget.
  auto* view = bar->findChild<kit::text_input::TextInputView*>("input-Filter servers");
  ASSERT_EQ(view, bar->filter_view());
  EXPECT_EQ(bar->filter_input()->placeholder(), "Filter servers\u2026 (name, map, IP, subnet)");
  EXPECT_TRUE(ui::key_context(view).contains("filter"));
  auto* select = bar->findChild<kit::select::Select*>("select-Group filter");
  ASSERT_EQ(select, bar->group_select());
  EXPECT_EQ(select->size(), QSize(130, 22));
  // The groups come sorted, though the server list names Beta first. "All Groups" and "No group"
  // are fixed entries around them, so the first group has index 1.
  EXPECT_EQ(options_of(bar), (QStringList{"All Groups", "Alpha", "Beta", "Gamma", "No group"}));
  EXPECT_EQ(select->selected(), 0u);
  EXPECT_EQ(bar->hide_offline()->objectName(), "hide-offline");
  EXPECT_EQ(bar->hide_offline()->label(), "Hide Offline");

  struct Row {
    const char* id;
    const char* tooltip;
    std::optional<QString> shortcut;
  };
  const Row rows[] = {{"add", "Add server", "Ctrl+N"},
                      {"add-menu", "More ways to add servers", std::nullopt},
                      {"settings", "Settings", "Ctrl+,"},
                      {"refresh", "Refresh all servers", "Ctrl+R"}};
  for (const auto& row : rows) {
    auto* b = bar->findChild<Button*>(row.id);
    ASSERT_NE(b, nullptr) << row.id;
    EXPECT_EQ(b->height(), 22) << row.id;
    EXPECT_EQ(b->tooltip_text(), QString(row.tooltip)) << row.id;
    // A button without a shortcut must publish an empty string, which is what value_or() turns the
    // missing value into.
    EXPECT_EQ(b->accessibility().shortcut, row.shortcut.value_or(QString())) << row.id;
  }
  // The hover tooltip shows the shortcut beside the text.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), bar->settings_button()->mapToGlobal(QPoint(5, 5)));
  // Sending the help event directly brings up the tooltip without waiting for the hover delay.
  QApplication::sendEvent(bar->settings_button(), &help);
  auto* tip = kit::tooltip::shown_tooltip(bar->settings_button());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), "Settings");
  EXPECT_EQ(tip->detail(), QString("Ctrl+,"));
}

TEST_F(TitleBarTest, TheSourceStripIsTheSecondRow) {
  make();
  // A QPointer turns null when its widget is destroyed, which is how the end of the test sees that
  // the replaced strip is really gone.
  QPointer<QWidget> strip = bar->source_strip();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->objectName(), "source-strip");
  EXPECT_EQ(strip->parentWidget(), bar);
  EXPECT_EQ(strip->y(), bar->title_row()->height());
  EXPECT_EQ(bar->height(), bar->title_row()->height() + strip->height());
  auto* other = new QWidget;
  bar->set_source_strip(other);
  settle();
  // The old strip goes by deferred deletion, which ordinary event processing can leave in the
  // queue, so those events are flushed by hand before the pointer is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(strip.isNull());
  EXPECT_EQ(bar->source_strip(), other);
}

TEST_F(TitleBarTest, EveryKeystrokeSetsTheQueryAndSpacesSetNone) {
  make();
  click(bar->filter_view());
  ASSERT_TRUE(bar->filter_view()->hasFocus());
  type("De");
  // The query is the lower-case form of the text; what is typed as "De" is searched as "de".
  EXPECT_EQ(browser->query(), "de");
  type("_");
  EXPECT_EQ(browser->query(), "de_");
  // The text must also arrive in the filter of the active list, not just in the browser's own
  // field.
  EXPECT_EQ(browser->active_list().list().filter().text, "de_");
  // Enter is ignored.
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(browser->query(), "de_");
  bar->filter_input()->set_text("   ");
  settle();
  // Leading and trailing spaces don't count, so a text of spaces filters nothing, while the field
  // keeps what was typed.
  EXPECT_EQ(browser->query(), "");
  EXPECT_EQ(bar->filter_input()->text(), "   ");
}

TEST_F(TitleBarTest, EscClearsTheFilterThenLeavesIt) {
  make();
  int left = 0;
  QObject listener;
  // Counts the bar's events of whatever kind, so the checks below also show that typing and
  // clearing emit none.
  bar->events().subscribe(&listener, [&](const panels::title_bar::TitleBarEvent&) { ++left; });
  click(bar->filter_view());
  type("  ");  // only spaces: the raw text is not empty
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(bar->filter_input()->text(), "");
  // The first Esc had text to remove and ended there. The event comes with an Esc on an empty
  // field.
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(bar->filter_view()->hasFocus());
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(left, 1);

  // These keys go to the focused widget and still reach the query, so the bar merely announces the
  // leaving and the focus is still in the filter.
  type("ab");
  EXPECT_EQ(browser->query(), "ab");
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(browser->query(), "");
  EXPECT_EQ(left, 1);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(left, 2);
  EXPECT_EQ(bar->filter_input()->text(), "");
}

TEST_F(TitleBarTest, FollowsQueryResetsButNeverWritesAQueryIn) {
  make();
  click(bar->filter_view());
  type("alpha");
  // A reset empties the query, and that is the one browser change the field follows.
  browser->reset_filters();
  settle();
  EXPECT_EQ(bar->filter_input()->text(), "");

  type("x");
  browser->set_query("other");
  browser->notify();
  settle();
  // The query now says "other" while the field says "x": a query set from outside is not copied
  // into the field, so text the user typed isn't overwritten.
  EXPECT_EQ(bar->filter_input()->text(), "x");

  // A keystroke not yet delivered to the browser survives a notification in between.
  bar->filter_input()->set_text("xy");
  // The query goes from "other" to empty, which looks like a reset. The pending edit has to win,
  // or the user's last keystroke would be lost.
  browser->set_query("");
  browser->notify();
  EXPECT_EQ(bar->filter_input()->text(), "xy");
  settle();
  // Once the delayed edit is delivered, the browser takes over the field's text.
  EXPECT_EQ(browser->query(), "xy");
}

TEST_F(TitleBarTest, FocusFilterSelectsTheWholeText) {
  make();
  bar->filter_input()->set_text("de_dust");
  // Moves the focus elsewhere first, so that focus_filter() has to fetch it.
  field->setFocus();
  bar->focus_filter();
  EXPECT_TRUE(bar->filter_view()->hasFocus());
  settle();
  EXPECT_EQ(bar->filter_input()->selected_range().start, 0u);
  // "de_dust" has seven characters, so the range 0 to 7 covers all of it.
  EXPECT_EQ(bar->filter_input()->selected_range().end, 7u);
}

TEST_F(TitleBarTest, GroupChoicesMapToTheBrowsersGroupFilter) {
  make();
  auto* select = bar->group_select();
  // Presses Down from the option that is checked now, so the result depends on the earlier choice.
  // This differs from the add menu, where the first Down lands on row 0.
  auto choose = [&](int downs) {
    click(select);
    ASSERT_NE(select->menu(), nullptr);
    for (int i = 0; i < downs; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    settle();
  };
  // From "All Groups" at index 0, four steps end at index 4.
  choose(4);  // the last option
  EXPECT_EQ(select->shown_text(), "No group");
  EXPECT_EQ(browser->group_filter, GroupFilter::ungrouped());
  // One of the four servers has no group, so one row is left.
  EXPECT_EQ(browser->active_list().list().visible().size(), 1u);
  // From "No group" (checked), Home then Down twice reaches "Beta".
  click(select);
  key(Qt::Key_Home);
  key(Qt::Key_Down);
  // Home goes to index 0 and two steps lead to 2: "All Groups", "Alpha", "Beta".
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(select->shown_text(), "Beta");
  EXPECT_EQ(browser->group_filter, GroupFilter::named("Beta"));
  EXPECT_EQ(browser->active_list().list().filter().group, GroupFilter::named("Beta"));

  // A reset elsewhere puts the select back on "All Groups".
  browser->reset_filters();
  settle();
  EXPECT_EQ(select->selected(), 0u);
}

// The chosen group reaches a screen reader as the select's text (the platform reads a combo
// box's choice there), and each new choice is told.
TEST_F(TitleBarTest, TheGroupSelectPublishesItsChoice) {
  make();
  auto* select = bar->group_select();
  auto* a11y = QAccessible::queryAccessibleInterface(select);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::ComboBox);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Group filter");
  auto shown = [&] {
    QAccessibleTextInterface* text = a11y->textInterface();
    // A missing text interface yields a readable mismatch in the report instead of a null
    // dereference.
    return text ? text->text(0, text->characterCount()) : QStringLiteral("(no text)");
  };
  EXPECT_EQ(shown(), "All Groups");
  EXPECT_EQ(a11y->text(QAccessible::Value), "All Groups");

  // Recording starts after the select is built, so its initial value isn't among the events.
  A11yEvents told;
  click(select);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(shown(), "Alpha");
  ASSERT_NE(told.last(select, QAccessible::ValueChanged), nullptr);
  EXPECT_EQ(told.last(select, QAccessible::ValueChanged)->text, "Alpha");
  // Exactly one: opening the list and moving the highlight must not be told as a change of value.
  EXPECT_EQ(told.count(select, QAccessible::ValueChanged), 1);

  // A reset from elsewhere is told as well.
  browser->reset_filters();
  settle();
  EXPECT_EQ(shown(), "All Groups");
  EXPECT_EQ(told.last(select, QAccessible::ValueChanged)->text, "All Groups");
}

TEST_F(TitleBarTest, AVanishedGroupFallsBackToAllGroups) {
  make();
  click(bar->group_select());
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  ASSERT_EQ(browser->group_filter, GroupFilter::named("Beta"));
  // Beta's only server moves to Alpha.
  model::list::MetaUpdate move{"source:127.0.0.1:27001", "", "Alpha", ""};
  // The key joins engine and address. The return value of 1 confirms that the update found its
  // server; otherwise the rest would test nothing.
  ASSERT_EQ(browser->active_list().update_metas({&move, 1}), 1u);
  settle();
  // With its last server gone, "Beta" would match nothing and no longer be on offer, so the filter
  // itself is reset and not just the text shown.
  EXPECT_EQ(browser->group_filter, GroupFilter::any());
  EXPECT_EQ(bar->group_select()->selected(), 0u);
  EXPECT_EQ(options_of(bar), (QStringList{"All Groups", "Alpha", "Gamma", "No group"}));
  // group_names() holds the real groups without the two fixed entries.
  EXPECT_EQ(bar->group_names(), (std::vector<std::string>{"Alpha", "Gamma"}));
}

TEST_F(TitleBarTest, SwitchingTheSourceTakesTheNewListsGroups) {
  make();
  browser->set_active(SourceTab::Internet);
  settle();
  // The internet list has no groups here, so just the fixed entries remain.
  EXPECT_EQ(options_of(bar), (QStringList{"All Groups", "No group"}));
  browser->set_active(SourceTab::Favorites);
  settle();
  EXPECT_EQ(options_of(bar).size(), 5);
  // Unchanged names cost nothing: the select is not redrawn for them.
  const int redraws = bar->group_select()->redraws();
  browser->notify();
  EXPECT_EQ(bar->group_select()->redraws(), redraws);
}

TEST_F(TitleBarTest, HideOfflineWritesAndFollowsTheActiveList) {
  make();
  click(bar->hide_offline());
  EXPECT_TRUE(browser->active_list().list().filter().hide_offline);
  EXPECT_TRUE(bar->hide_offline()->checked());
  // Now the other way round: the flag changes in the browser and the check box has to follow.
  browser->set_hide_offline(false);
  settle();
  EXPECT_FALSE(bar->hide_offline()->checked());
}

TEST_F(TitleBarTest, ButtonsDispatchTheirActionsAndRefreshWaitsForTheRound) {
  make();
  // The gate is shut, so the round can't end by itself and the button's busy state can be checked
  // without a race.
  ASSERT_TRUE(browser->active_list().running());
  EXPECT_EQ(bar->refresh_button()->caption(), QString("Refreshing"));
  EXPECT_TRUE(bar->refresh_button()->disabled());
  click(bar->refresh_button());
  click(bar->add_button());
  click(bar->settings_button());
  // The click on Refresh left no entry, since the button is disabled while the round runs.
  EXPECT_EQ(dispatched, (std::vector<std::string>{"qlm::AddServer", "qlm::OpenSettings"}));

  querier->open = true;
  // The round ends on its own time after the gate opens, so the test waits for it instead of
  // relying on one settle().
  ASSERT_TRUE(eventually([&] { return !browser->active_list().running(); }));
  settle();
  EXPECT_EQ(bar->refresh_button()->caption(), QString("Refresh"));
  // A shown tooltip survives the browser's notifications.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), bar->refresh_button()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(bar->refresh_button(), &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(bar->refresh_button()), nullptr);
  browser->notify();
  // The notification updates the button again, and that must not take away a tooltip the user is
  // reading.
  EXPECT_NE(kit::tooltip::shown_tooltip(bar->refresh_button()), nullptr);
  EXPECT_FALSE(bar->refresh_button()->disabled());
  click(bar->refresh_button());
  EXPECT_EQ(dispatched.back(), "qlm::Refresh");
}

TEST_F(TitleBarTest, TabWalksTheControlsInOrder) {
  make();
  querier->open = true;  // a disabled Refresh button is no focus stop
  // Waits for the button and not the browser, because it is the enabled button that Tab needs.
  ASSERT_TRUE(eventually([&] { return !bar->refresh_button()->disabled(); }));
  click(bar->filter_view());
  const std::vector<QWidget*> order = {bar->hide_offline(),    bar->group_select(),
                                       bar->add_button(),      bar->add_menu_button(),
                                       bar->settings_button(), bar->refresh_button()};
  for (QWidget* next : order) {
    key(Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  // Space on the focused check box flips the flag.
  key(Qt::Key_Backtab);
  key(Qt::Key_Backtab);
  key(Qt::Key_Backtab);
  key(Qt::Key_Backtab);
  key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), bar->hide_offline());
  key(Qt::Key_Space);
  settle();
  EXPECT_TRUE(browser->active_list().list().filter().hide_offline);
}

TEST_F(TitleBarTest, CompactLayoutBelowTheThreshold) {
  // Exactly at the limit the wide layout still holds; one pixel less, at 1199, is compact.
  make(1200);
  EXPECT_FALSE(bar->mode().compact);
  EXPECT_TRUE(bar->group_text()->isVisible());
  EXPECT_EQ(bar->add_button()->caption(), QString("Add"));
  EXPECT_EQ(bar->refresh_button()->width(), 104);
  EXPECT_EQ(bar->add_menu_button()->x(), bar->add_button()->geometry().right() + 1 + 2);
  set_width(1199);
  EXPECT_TRUE(bar->mode().compact);
  EXPECT_FALSE(bar->group_text()->isVisible());
  // A compact button has no caption at all, as opposed to an empty one.
  EXPECT_FALSE(bar->add_button()->caption());
  EXPECT_FALSE(bar->refresh_button()->caption());
  EXPECT_EQ(bar->add_button()->size(), QSize(22, 22));
  EXPECT_EQ(bar->refresh_button()->size(), QSize(22, 22));
  // The cluster shrinks with them: the buttons stay 2 px apart.
  EXPECT_EQ(bar->add_menu_button()->x(), bar->add_button()->geometry().right() + 1 + 2);
  EXPECT_EQ(bar->refresh_button()->x(), bar->settings_button()->geometry().right() + 1 + 2);
  // The cluster's right edge stays 8 px from the bar's edge. The button is 22 px wide, so its
  // local x of 22 is that edge.
  EXPECT_EQ(bar->refresh_button()->mapTo(bar, QPoint(22, 0)).x(), 1199 - 8);
  // The rebuilt buttons still dispatch and keep their tooltips.
  EXPECT_EQ(bar->add_button()->tooltip_text(), QString("Add server"));
  click(bar->add_button());
  EXPECT_EQ(dispatched, (std::vector<std::string>{"qlm::AddServer"}));
  // Back over the limit the captions return, so the change works in both directions.
  set_width(1300);
  EXPECT_EQ(bar->add_button()->caption(), QString("Add"));
}

TEST_F(TitleBarTest, OwnButtonsMoveTheThresholdAndTheInset) {
  make(1492, own());
  EXPECT_TRUE(bar->mode().own_buttons_shown);
  EXPECT_FALSE(bar->mode().compact);
  EXPECT_EQ(bar->mode().left_inset, 8);
  EXPECT_TRUE(bar->caption_buttons()->isVisible());
  for (const char* id : {"caption-minimize", "caption-maximize", "caption-close"}) {
    auto* b = bar->findChild<panels::title_bar::CaptionButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->size(), QSize(46, 44)) << id;
  }
  // The row has no padding: the close button ends at the window's edge.
  auto* close = bar->findChild<QWidget*>("caption-close");
  // The local point at x = width() lies just past the button, so it maps to the window's full
  // width.
  EXPECT_EQ(close->mapTo(&window, QPoint(close->width(), 0)).x(), 1492);
  set_width(1491);
  EXPECT_TRUE(bar->mode().compact);

  click(bar->findChild<QWidget*>("caption-minimize"));
  click(close);
  // The recorder stands in for the real window operations, so "close" is noted and the window
  // stays open for the rest of the test.
  EXPECT_EQ(window_calls, (std::vector<std::string>{"minimise", "close"}));
}

TEST_F(TitleBarTest, WindowStateDecidesCaptionsAndInset) {
  make(1600, own());
  window.showMaximized();
  settle();
  EXPECT_NE(bar->findChild<QWidget*>("caption-restore"), nullptr);
  // findChild() finds hidden widgets too, so null means that no button has this name any more:
  // restore has taken its place.
  EXPECT_EQ(bar->findChild<QWidget*>("caption-maximize"), nullptr);
  window.showFullScreen();
  settle();
  // Full screen drops the buttons although the option is still on. The return to a normal window
  // below brings them back without a new bar.
  EXPECT_FALSE(bar->mode().own_buttons_shown);
  EXPECT_FALSE(bar->caption_buttons()->isVisible());
  EXPECT_EQ(bar->mode().left_inset, 8);
  window.showNormal();
  settle();
  EXPECT_TRUE(bar->caption_buttons()->isVisible());
}

TEST_F(TitleBarTest, DefaultModeInsetLeavesRoomForTheSystemButtons) {
  TitleBarOptions options;
  // Set explicitly, so the result doesn't depend on the platform the test runs on.
  options.system_buttons = true;
  make(1400, options);
  EXPECT_FALSE(bar->caption_buttons()->isVisible());
  EXPECT_EQ(bar->mode().left_inset, 84);
  // Row padding 8, then the spacer of 84 - 6 and one 6 px gap.
  EXPECT_EQ(bar->left_drag()->mapTo(bar, bar->left_drag()->icon_rect().topLeft()).x(), 8 + 84);
  EXPECT_EQ(bar->left_drag()->name(), "Tarvik");
  // right() is the last pixel inside, so a cluster that ends 8 px before 1400 gives 1391.
  EXPECT_EQ(bar->cluster()->geometry().right(), 1400 - 8 - 1);
}

TEST_F(TitleBarTest, NoRoomForSystemButtonsThatAreNotInTheRow) {
  TitleBarOptions options;
  // Same mode and width as in the test above, so the smaller inset comes from this option alone.
  options.system_buttons = false;
  make(1400, options);
  EXPECT_EQ(bar->mode().left_inset, 8);
  // Row padding 8, then the spacer of 8 - 6 and one 6 px gap: the icon starts the row.
  EXPECT_EQ(bar->left_drag()->mapTo(bar, bar->left_drag()->icon_rect().topLeft()).x(), 8 + 8);
}

TEST_F(TitleBarTest, DragAreasMoveTheWindowAndDoubleClickRunsTheTitleAction) {
  make();
  for (auto* area : {bar->left_drag(), bar->middle_drag()}) {
    // Cleared for each area, so both have to report the calls themselves.
    window_calls.clear();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(window_calls, (std::vector<std::string>{"move"}));
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(4, 4), area->mapToGlobal(QPointF(4, 4)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The double click is sent as a single event; a simulated full sequence would bring more
    // presses and with them further "move" entries.
    QApplication::sendEvent(area, &second);
    EXPECT_EQ(window_calls, (std::vector<std::string>{"move", "double-click"}));
  }
}

TEST_F(TitleBarTest, TheRightWidthIsMeasuredAndMirroredOnTheLeft) {
  // Opened before the bar exists so that the round can end early: the Refresh caption changes with
  // it, and the cluster should be at rest before it is measured.
  querier->open = true;
  make(1400);
  ASSERT_TRUE(eventually([&] { return !browser->active_list().running(); }));
  // The measurement lays the row out once more, deferred, with the cluster's new width.
  ASSERT_TRUE(eventually([&] {
    // Both halves are needed: the stored width must match the cluster, and the left area must
    // already have been laid out with it.
    return bar->right_width() == static_cast<float>(bar->cluster()->width()) &&
           bar->left_drag()->width() >= bar->cluster()->width();
  }));
  // Another render with an unchanged cluster keeps the stored width and schedules nothing.
  const float width = bar->right_width();
  browser->notify();
  EXPECT_EQ(bar->right_width(), width);
  const int renders = bar->renders();
  for (int i = 0; i < 5; ++i) settle();
  // One more render is allowed for work that was already queued. If each layout asked for another
  // render, the five passes would push the count past that.
  EXPECT_LE(bar->renders(), renders + 1);  // no render chasing its own layout
}

}  // namespace

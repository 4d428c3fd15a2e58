/*
 * Covers what a panel about one server shows when it has no server to show. The first test feeds
 * plain selections to active_selection() and passes its result to no_server_case(), which picks
 * the case. The window tests then build the real widget with no_server() from a browser of two
 * favorites, click its button and check that the filter is undone and the Favorites tab action
 * reaches the window.
 */
#include <QTest>

#include "browser_fixture.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "model/selection/selection.h"
#include "panels/bottom/server_placeholder.h"
#include "panels/list_empty/no_server.h"
#include "support/selection_for_tests.h"
#include "ui/action.h"

namespace {

using namespace panels::list_empty;
using state::browser::SourceTab;

// Four entries; with a count, entry 3 (never the focus) is the one selected.
model::selection::Selection selection(std::optional<std::size_t> focus, std::uint64_t count) {
  // Only zero or not zero matters in count: 1 and 5 would both select entry 3 alone. Focus is set
  // last, so the requested entry holds it whatever selecting did.
  model::selection::Selection s;
  s.resize(4);
  if (count != 0) s.select_only(3);
  if (focus) s.set_focus(*focus);
  return s;
}

TEST(NoServerCase, FocusVisibilityAndSelectionDecide) {
  // Of the four entries, 0 and 2 are shown while 1 and 3 are filtered out, so focus 2 means a
  // visible server and focus 1 a hidden one.
  const std::vector<std::size_t> visible = {0, 2};
  struct Case {
    const char* name;
    std::optional<std::size_t> focus;
    std::uint64_t selected;
    bool has_query;
    std::optional<ActiveSelection> active;
    NoServer decided;
  };
  // The first member of ActiveSelection is true only in the rows where the focused entry is hidden
  // and nothing is selected. Focus 1 with no selection gives {true, 1}, and the query flag then
  // chooses between the two hidden cases. Focus 1 with entry 3 selected gives {false, 1}, which
  // still counts as a server to show.
  const Case cases[] = {
      {"focused and shown", 2, 1, false, ActiveSelection{false, 2}, NoServer::Server},
      {"focused, hidden, nothing selected, query", 1, 0, true, ActiveSelection{true, 1},
       NoServer::HiddenByQuery},
      {"focused, hidden, nothing selected, filters", 1, 0, false, ActiveSelection{true, 1},
       NoServer::HiddenByFilters},
      {"focused and hidden while another row stays selected", 1, 1, true, ActiveSelection{false, 1},
       NoServer::Server},
      {"nothing focused, rows visible", std::nullopt, 0, false, std::nullopt,
       NoServer::SelectAServer},
  };
  for (const auto& c : cases) {
    const auto active = active_selection(selection(c.focus, c.selected), visible);
    EXPECT_EQ(active, c.active) << c.name;
    EXPECT_EQ(no_server_case(active, true, c.has_query), c.decided) << c.name;
  }
  // With no active entry, the second argument decides: true gives SelectAServer, as in the last
  // row above, and false gives NoServerSelected.
  EXPECT_EQ(no_server_case(std::nullopt, false, false), NoServer::NoServerSelected);
}

// Starts with two favorites, so there are rows that a query or a group filter can hide, and counts
// how often the Favorites tab action arrives.
class NoServerTest : public list_empty_test::BrowserWindowTest {
 protected:
  std::vector<std::string> favorites() const override {
    return {"127.0.0.1:27015", "127.0.0.1:27016"};
  }
  void SetUp() override {
    BrowserWindowTest::SetUp();
    ui::on_action<keys::SourceFavorites>(&window, [this] { ++favorites_shown; });
  }
  // Asks no_server() for a new widget on each call, so a test must call it again after changing
  // the browser. It returns nullptr when there is a server to show. The size and show() are needed
  // for the mouse clicks to land on the button.
  kit::empty_state::EmptyState* players() {
    auto* state = no_server("players-empty", "who is playing", *browser, &window);
    if (state) {
      state->setGeometry(0, 100, 600, 300);
      state->show();
    }
    return state;
  }
  // Leaves entry 0 focused with nothing selected, the combination that lets a filter turn the
  // panel to a hidden case.
  void focus_first() {
    auto& list = browser->active_list().list();
    model::list::SelectionForTests::clear(list);
    list.focus_entry(0);
  }
  // A group no server has.
  void hide_all() {
    browser->group_filter = model::list::GroupFilter::named("Clan");
    // Setting the field alone does not refilter the rows; apply_filter() has to follow.
    browser->apply_filter();
  }
  int favorites_shown = 0;
};

// Walks through three outcomes in one browser: rows but no focus, no rows and no focus, then a
// focused visible row, for which no widget is made.
TEST_F(NoServerTest, SelectAServerThenNoServerSelected) {
  model::list::SelectionForTests::reset(browser->active_list().list());
  auto* state = players();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->objectName(), "players-empty");
  EXPECT_EQ(state->title(), "Select a server");
  EXPECT_TRUE(state->is_compact());
  hide_all();
  state = players();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->title(), "No server selected");
  focus_first();
  browser->reset_filters();
  EXPECT_EQ(players(), nullptr);
}

TEST_F(NoServerTest, HiddenByTheQueryClearsItAndShowsTheTab) {
  focus_first();
  browser->set_query("zzz");
  auto* state = players();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->title(), "The selected server is hidden by the filter");
  // The id is the same for the query and the filters case, so the caption is what tells which of
  // the two was built.
  auto* clear = state->findChild<kit::button::Button*>("players-empty-clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->caption(), QString("Clear filter"));
  QTest::mouseClick(clear, Qt::LeftButton);
  settle();
  EXPECT_EQ(browser->query(), "");
  EXPECT_EQ(favorites_shown, 1);
}

TEST_F(NoServerTest, HiddenByTheFiltersResetsThem) {
  focus_first();
  hide_all();
  auto* state = players();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->title(), "The selected server is hidden by the filters");
  auto* reset = state->findChild<kit::button::Button*>("players-empty-clear");
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->caption(), QString("Reset filters"));
  QTest::mouseClick(reset, Qt::LeftButton);
  settle();
  EXPECT_EQ(browser->group_filter, model::list::GroupFilter::any());
  // Both favorites are back, which shows that the rows were refiltered and not just the field
  // reset.
  EXPECT_EQ(browser->active_list().list().visible().size(), 2u);
  EXPECT_EQ(favorites_shown, 1);
}

// The click changes the browser, and that change makes the panel replace the state holding the
// clicked button. The tab action must still be sent, once per click, although its button may be
// gone by then.
TEST_F(NoServerTest, TheTabActionStillRunsWhenTheChangeRebuildsThePanel) {
  focus_first();
  // The first pass hides the rows by query and the second by group. The click in the first pass
  // clears the query, so the second starts without one.
  for (bool query : {true, false}) {
    if (query)
      browser->set_query("zzz");
    else
      hide_all();
    browser->notify();
    // The bottom panel's placeholder rebuilds its state at once on every browser change.
    panels::bottom::ServerPlaceholder panel("players", "players-empty", "who is playing", "Players",
                                            browser.get(), &window);
    panel.setGeometry(0, 100, 600, 300);
    panel.show();
    auto* button = panel.findChild<kit::button::Button*>("players-empty-clear");
    ASSERT_NE(button, nullptr) << query;
    // The counter runs on over both passes, so each pass compares with its own starting value.
    const int before = favorites_shown;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(favorites_shown, before + 1) << query;
    EXPECT_EQ(browser->query(), "");
  }
}

}  // namespace

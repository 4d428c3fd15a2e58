/*
 * Drives the real ListEmptyView in a window with clicks and key presses. The view's feeds read the
 * fixture's members, so a test sets a member, notifies the browser and looks at the state widget
 * that results; what the view sends out is collected in lists and counters. Two tests pass empty
 * feeds instead, and the view then works from the browser's own Steam source. The last fixture
 * adds favorites to test a list that is empty only because of its filters.
 */
#include <QApplication>
#include <QTest>

#include "browser_fixture.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "panels/list_empty/list_empty_view.h"
#include "sources/steam/steam_source.h"
#include "ui/action.h"

namespace {

using kit::button::Button;
using kit::empty_state::EmptyState;
using panels::list_empty::Feeds;
using panels::list_empty::KeyOps;
using panels::list_empty::KeyStatus;
using panels::list_empty::ListEmptyView;
using panels::list_empty::SteamFacts;
using state::browser::SourceTab;

// The browser has no favorites unless a derived fixture adds some, so the view starts in the
// "empty-favorites" case.
class ViewTest : public list_empty_test::BrowserWindowTest {
 protected:
  // The feeds capture the fixture and read its members when called, so changes made after this
  // point still reach the view at its next update.
  ListEmptyView* make() {
    Feeds feeds;
    feeds.steam = [this] { return steam; };
    feeds.key_ops = [this] { return ops; };
    feeds.save_key = [this](std::string key) { saved.push_back(std::move(key)); };
    feeds.master_errors = [this] { return master_errors; };
    feeds.open_url = [this](const std::string& address) { opened.push_back(address); };
    // The callback counts what the view does itself, such as a retry or clearing a filter. Buttons
    // that dispatch a window action, such as "Add server", leave the count alone.
    auto* view = new ListEmptyView(
        browser.get(), nullptr, [this] { ++actions; }, feeds, &window);
    view->setGeometry(0, 100, 800, 500);
    view->show();
    return view;
  }
  // A handler on the window for each action the view dispatches.
  void SetUp() override {
    BrowserWindowTest::SetUp();
    ui::on_action<keys::AddServer>(&window, [this] { dispatched.push_back("add"); });
    ui::on_action<keys::SourceInternet>(&window, [this] { dispatched.push_back("internet"); });
    ui::on_action<keys::SourceFavorites>(&window, [this] { dispatched.push_back("favorites"); });
    ui::on_action<keys::OpenMasters>(&window, [this] { dispatched.push_back("masters"); });
  }
  // Looks the button up anew on each call, since another case brings other buttons. It gives
  // nullptr both when there is no state widget and when the id is not in it.
  Button* button(ListEmptyView* view, const char* id) {
    EmptyState* state = view->state_widget();
    return state ? state->findChild<Button*>(id) : nullptr;
  }
  void click(ListEmptyView* view, const char* id) {
    Button* b = button(view, id);
    // A failed ASSERT leaves only this helper, not the test that called it; the checks after the
    // call still run.
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }
  // An empty string means that the view shows no state at all.
  QString state_id(ListEmptyView* view) {
    return view->state_widget() ? view->state_widget()->objectName() : QString();
  }
  kit::text_input::TextInputView* field(ListEmptyView* view) {
    return view->findChild<kit::text_input::TextInputView*>("input-Steam Web API key");
  }
  // The Internet list, fetched (empty) once.
  void show_internet() {
    browser->set_active(SourceTab::Internet);
    auto& internet = browser->list(SourceTab::Internet);
    // Waits for the fetch to end, so the tests see the final case and not the loading one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet.loaded() && !internet.fetching(); }));
    settle();
  }

  // The default facts report a missing key, which is what puts the Internet tab in its key case.
  SteamFacts steam{KeyStatus::Missing, false, 730, 10000, false};
  KeyOps ops;
  std::vector<std::string> saved;
  std::vector<std::string> master_errors;
  std::vector<std::string> opened;
  std::vector<std::string> dispatched;
  int actions = 0;
};

// Both buttons go through window actions, so the order of the dispatched names is checked and the
// view's own counter stays at 0.
TEST_F(ViewTest, NoFavoritesButtonsDispatchTheirActions) {
  ListEmptyView* view = make();
  EXPECT_EQ(state_id(view), "empty-favorites");
  EXPECT_EQ(view->state_widget()->title(), "No favorites yet");
  click(view, "empty-add-server");
  click(view, "empty-browse-internet");
  EXPECT_EQ(dispatched, (std::vector<std::string>{"add", "internet"}));
  EXPECT_EQ(actions, 0);
}

TEST_F(ViewTest, HistoryAndMastersStates) {
  ListEmptyView* view = make();
  browser->set_active(SourceTab::History);
  auto& history = browser->list(SourceTab::History);
  ASSERT_TRUE(QTest::qWaitFor([&] { return history.loaded() && !history.fetching(); }));
  settle();
  EXPECT_EQ(state_id(view), "empty-history");
  // The view builds its scene from the browser here, so the time differs from the 7 s that the
  // content tests pass in.
  EXPECT_EQ(view->shown()->hint, "A server counts as viewed once it stays selected for 4 s");
  click(view, "empty-go-favorites");
  EXPECT_EQ(dispatched, (std::vector<std::string>{"favorites"}));

  // Set before switching tabs, so the view finds both errors when it describes the Masters list;
  // their number appears in the title.
  master_errors = {"Valve: timed out", "Mirror: refused"};
  browser->set_active(SourceTab::Masters);
  auto& masters = browser->list(SourceTab::Masters);
  ASSERT_TRUE(QTest::qWaitFor([&] { return masters.loaded() && !masters.fetching(); }));
  settle();
  EXPECT_EQ(state_id(view), "empty-masters-failed");
  EXPECT_EQ(view->state_widget()->title(), "Could not load 2 master servers");
  click(view, "empty-manage-masters");
  EXPECT_EQ(dispatched.back(), "masters");
  // Taken just before the click, so the check sees the retry alone.
  const int before = actions;
  click(view, "empty-retry");
  EXPECT_EQ(actions, before + 1);
}

// Follows the form from opening to a saved key, first with blanks only and then with blanks around
// a real value.
TEST_F(ViewTest, KeyFormSavesTheTrimmedKeyAndIgnoresBlankOnes) {
  ListEmptyView* view = make();
  show_internet();
  ASSERT_EQ(state_id(view), "empty-steam-key");
  EXPECT_FALSE(view->key_form_open());
  click(view, "empty-key-open");
  ASSERT_TRUE(view->key_form_open());
  ASSERT_NE(field(view), nullptr);
  EXPECT_TRUE(field(view)->hasFocus());
  EXPECT_NE(button(view, "empty-key-save"), nullptr);

  // Blank: Enter and the Save button do nothing.
  QTest::keyClicks(field(view), "   ");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(saved.empty());
  click(view, "empty-key-save");
  EXPECT_TRUE(saved.empty());
  // An ignored save leaves the typed text as it was; the field is emptied only after a key was
  // handed over.
  EXPECT_EQ(view->key_input()->text(), "   ");
  // The click on the Save button may have taken the focus, and the next key presses need it back
  // in the field.
  QTest::mouseClick(field(view), Qt::LeftButton);
  ASSERT_TRUE(field(view)->hasFocus());

  // Removes the three blanks, so the next input is exactly the typed string: two blanks, the key,
  // two blanks.
  view->key_input()->clear();
  QTest::keyClicks(field(view), "  ABCDEF0123  ");
  key(Qt::Key_Return);
  settle();
  // One entry without the blanks shows that Enter saved the key once and trimmed it.
  EXPECT_EQ(saved, (std::vector<std::string>{"ABCDEF0123"}));
  EXPECT_EQ(view->key_input()->text(), "");
  // The facts still report the key as missing, so the form stays open after saving.
  EXPECT_TRUE(view->key_form_open());
  EXPECT_TRUE(field(view)->hasFocus());
}

// A save in progress must not lose what the user types, nor start a second save.
TEST_F(ViewTest, WhileSavingTheKeyStaysAndTheButtonWaits) {
  ListEmptyView* view = make();
  show_internet();
  click(view, "empty-key-open");
  ops.saving = true;
  ops.error = "The keychain call did not finish";
  // Changing ops alone does nothing on screen; the notification makes the view ask its feeds
  // again.
  browser->notify();
  settle();
  Button* save = button(view, "empty-key-save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->caption(), QString("Saving\u2026"));
  EXPECT_TRUE(save->disabled());
  EXPECT_EQ(view->findChild<QWidget*>("empty-key-error")->isVisible(), true);
  // The update swaps the button's caption and shows the error, yet typing can go on without
  // another click.
  EXPECT_TRUE(field(view)->hasFocus());
  QTest::keyClicks(field(view), "KEY");
  key(Qt::Key_Return);
  settle();
  // Enter is ignored while saving is true, and the check below finds the text still in the field.
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(view->key_input()->text(), "KEY");
}

TEST_F(ViewTest, CancelEmptiesTheFieldAndFocusesTheView) {
  ListEmptyView* view = make();
  show_internet();
  click(view, "empty-key-open");
  QTest::keyClicks(field(view), "half");
  click(view, "empty-key-cancel");
  EXPECT_FALSE(view->key_form_open());
  EXPECT_EQ(view->key_input()->text(), "");
  Button* open = button(view, "empty-key-open");
  ASSERT_NE(open, nullptr);
  // The focus moves to the button that opens the form, so the keyboard can open it again at once.
  EXPECT_TRUE(open->hasFocus());
  Button* get = button(view, "empty-key-get");
  ASSERT_NE(get, nullptr);
  // The button joins its label and its glyph into one caption.
  EXPECT_EQ(get->caption(), std::optional<QString>("Get a key \u2197"));
  click(view, "empty-key-get");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://steamcommunity.com/dev/apikey"}));
}

// The form belongs to the key case: once the facts report a key, another case takes over and the
// open flag is dropped with it.
TEST_F(ViewTest, TheFormClosesWhenTheCaseIsNoLongerAboutTheKey) {
  ListEmptyView* view = make();
  show_internet();
  click(view, "empty-key-open");
  steam.key_state = KeyStatus::Present;
  browser->notify();
  settle();
  // The fetch without a key left its error on the list.
  EXPECT_EQ(state_id(view), "empty-failed");
  EXPECT_FALSE(view->key_form_open());
  EXPECT_EQ(view->state_widget()->findChild<QWidget*>("empty-key-form"), nullptr);
  // Back on the key case the form stays closed until asked for.
  steam.key_state = KeyStatus::Missing;
  browser->notify();
  settle();
  EXPECT_EQ(state_id(view), "empty-steam-key");
  EXPECT_FALSE(view->key_form_open());
}

// With empty feeds the view takes the key's state and place from the browser. The text is the
// plain memory wording, not the one that says no keychain is available.
TEST_F(ViewTest, WithoutFeedsTheSteamSourceTellsAKeyKeptInMemory) {
  auto* view = new ListEmptyView(browser.get(), nullptr, {}, {}, &window);
  view->setGeometry(0, 100, 800, 500);
  view->show();
  show_internet();
  ASSERT_EQ(state_id(view), "empty-steam-key");
  EXPECT_EQ(view->shown()->text,
            "The Internet list comes from Steam's Web API. Your key is stored only in memory and "
            "used only to list servers.");
}

// Without a save_key feed the typed key is saved through the browser, so this test follows the
// whole way from the field to the next fetch.
TEST_F(ViewTest, WithoutFeedsTheKeyGoesToTheBrowser) {
  auto* view = new ListEmptyView(browser.get(), nullptr, {}, {}, &window);
  view->setGeometry(0, 100, 800, 500);
  view->show();
  show_internet();
  click(view, "empty-key-open");
  QTest::keyClicks(field(view), "  0123456789ABCDEF0123456789ABCDEF ");
  key(Qt::Key_Return);
  // From here on the local name hides the key() helper used above, so the Enter press has to come
  // first.
  const auto& key = browser->steam()->key();
  // Saving finishes later than the key press, so both the end of the work and the new status are
  // waited for.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !browser->key_busy() && key->status() == KeyStatus::Present; }));
  EXPECT_EQ(view->key_input()->text(), "");
  ASSERT_TRUE(browser->key_message());
  EXPECT_EQ(browser->key_message()->text, "Key kept in memory until the app quits");
  // The Internet list is fetched again with the key; the closed port fails it.
  auto& internet = browser->list(SourceTab::Internet);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !internet.fetching() && internet.status_text(); }));
  settle();
  EXPECT_EQ(state_id(view), "empty-failed");
  EXPECT_FALSE(view->key_form_open());
}

// With two favorites the list has rows, and the view has nothing to show until a filter hides
// them.
class FilledViewTest : public ViewTest {
 protected:
  std::vector<std::string> favorites() const override {
    return {"127.0.0.1:27015", "127.0.0.1:27016"};
  }
};

// Covers both ways back to the rows, the query and then the group filter. Each button click also
// runs the view's callback once, so the count goes from 1 to 2.
TEST_F(FilledViewTest, ClearFilterAndResetFiltersShowTheRowsAgain) {
  ListEmptyView* view = make();
  EXPECT_FALSE(view->shown());
  EXPECT_EQ(view->state_widget(), nullptr);
  browser->set_query("zzz");
  settle();
  ASSERT_EQ(state_id(view), "empty-no-match");
  EXPECT_EQ(view->state_widget()->title(), "No servers match \u201czzz\u201d");
  click(view, "empty-clear-filter");
  EXPECT_EQ(browser->query(), "");
  EXPECT_FALSE(view->shown());
  EXPECT_EQ(actions, 1);

  browser->group_filter = model::list::GroupFilter::named("Clan");
  browser->apply_filter();
  settle();
  ASSERT_EQ(state_id(view), "empty-no-match");
  // No query is left at this point, so the text starts with "On:" and not "Also on:".
  EXPECT_EQ(view->shown()->text, "On: Group Clan.");
  click(view, "empty-reset-filters");
  EXPECT_FALSE(view->shown());
  EXPECT_EQ(actions, 2);
}

}  // namespace

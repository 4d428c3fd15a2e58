/*
 * Drives the whole source strip with mouse clicks, key presses and direct browser calls, then
 * checks both what the strip shows and what the browser or the recorded calls received. A test
 * first prepares settings or favorites, then calls make(), whose optional function replaces
 * callbacks in StripAccess. Many of those callbacks capture a local variable by reference, so a
 * test changes the variable and calls browser->notify() to make the strip read it again. settle()
 * stands between an action and a check that depends on work still pending. The last test leaves
 * the strip out and works on a single StatusLabel.
 */
#include <QDir>
#include <QHelpEvent>
#include <QImage>

#include "keys/actions.h"
#include "kit/tabs/tab_element.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "panels/source_strip/status_label.h"
#include "sources/steam/games.h"
#include "strip_fixture.h"
#include "ui/action.h"

namespace strip_test {
namespace {

using kit::select::Select;
using qlm_core::region::Region;

// Serves as the whole setup function for make(), or is called from a larger one that replaces
// further callbacks.
void key_present(StripAccess& a) {
  a.key_status = [] { return sources::steam::KeyStatus::Present; };
}

TEST_F(StripTest, TabsShowTheSourcesAndSwitchByClickAndKeys) {
  write_favorites({"127.0.0.1:27015", "127.0.0.1:27016", "127.0.0.1:27017"});
  auto& s = make();
  auto* tabs = s.tabs();
  EXPECT_EQ(tabs->objectName(), "source-tabs");
  ASSERT_EQ(tabs->count(), 4u);
  EXPECT_EQ(tabs->selected(), 0u);
  // Badges stand in tab order: favorites, internet, masters, history. An empty optional means no
  // count is shown, which differs from a shown "0".
  EXPECT_EQ(s.tab_badges(), (std::vector<std::optional<QString>>{"3", {}, {}, {}}));

  QTest::mouseClick(tabs->tab(1), Qt::LeftButton);
  settle();
  EXPECT_EQ(browser->active(), SourceTab::Internet);
  auto& internet = browser->list(SourceTab::Internet);
  // The fetch ends on a later turn of the event loop, so the test pumps events until it is over
  // before it looks at the badges.
  ASSERT_TRUE(pump_until([&] { return !internet.fetching(); }));
  settle();
  EXPECT_EQ(tabs->selected(), 1u);
  // Without a key the fetch fails and leaves the list empty: no count; the masters list is
  // not made yet.
  ASSERT_TRUE(internet.status_text());
  EXPECT_EQ(s.tab_badges(), (std::vector<std::optional<QString>>{"3", {}, {}, {}}));
  EXPECT_EQ(s.status()->text(), "");

  // The arrow keys need the focus on a tab. Right goes from internet (1) to masters (2); two more
  // go through history (3) and wrap round to favorites (0), and Left from there wraps back to
  // history.
  tabs->tab(1)->setFocus();
  key(Qt::Key_Right);
  settle();
  EXPECT_EQ(browser->active(), SourceTab::Masters);
  EXPECT_EQ(tabs->selected(), 2u);
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  settle();
  EXPECT_EQ(browser->active(), SourceTab::Favorites);
  key(Qt::Key_Left);
  settle();
  EXPECT_EQ(browser->active(), SourceTab::History);
  // Loaded lists without servers count 0.
  ASSERT_TRUE(pump_until([&] { return browser->list(SourceTab::History).loaded(); }));
  ASSERT_TRUE(pump_until([&] { return browser->list(SourceTab::Masters).loaded(); }));
  // The strip takes up the loaded state on a notify, so one is sent before the badges are
  // compared.
  browser->notify();
  // Internet still has no count because its fetch failed with nothing in the list, while masters
  // and history loaded properly and hold no servers.
  EXPECT_EQ(s.tab_badges(), (std::vector<std::optional<QString>>{"3", {}, "0", "0"}));
}

TEST_F(StripTest, GameSelectsWriteTheBrowserAndFollowIt) {
  auto& s = make();
  // The 17 options are "All games" followed by 16 listed games. The Steam select has the same
  // games without that first entry, because a Steam fetch is for one game.
  EXPECT_EQ(s.game_select()->options().size(), 17);
  EXPECT_EQ(s.game_select()->shown_text(), "All games");
  EXPECT_EQ(s.steam_game_select()->shown_text(), "Counter-Strike 1.6");
  EXPECT_EQ(s.game_select()->height(), 22);

  QTest::mouseClick(s.game_select(), Qt::LeftButton);
  choose(s.game_select()->menu(), "Garry's Mod");
  // One choice in the game select writes both the game filter and the Steam game. The same game
  // sits at 14 in one select and 13 in the other, shifted by the "All games" entry.
  EXPECT_EQ(browser->shared().game, 4000u);
  EXPECT_EQ(browser->shared().steamGame, 4000u);
  EXPECT_EQ(s.game_select()->selected(), 14u);
  EXPECT_EQ(s.steam_game_select()->selected(), 13u);

  // A change made elsewhere reaches the selects.
  browser->set_game(std::nullopt);
  browser->set_steam_game(730);
  // Both calls have run by now, so the 0 also shows that a new Steam game does not write itself
  // back into the game filter.
  EXPECT_EQ(s.game_select()->selected(), 0u);
  EXPECT_EQ(s.steam_game_select()->shown_text(), "Counter-Strike 2");
}

TEST_F(StripTest, UnlistedSteamGameKeepsItsOwnOption) {
  // The settings are written before make(), and the assert after it checks that the unlisted id
  // was read from them.
  dir.write("browser-native.json", R"({"steamGame": 12345})");
  auto& s = make();
  ASSERT_EQ(browser->shared().steamGame, 12345u);
  const auto& options = s.steam_game_select()->options();
  // The 16 listed games fill 0 to 15, so the extra option lands at 16 and is labelled with its
  // bare id.
  ASSERT_EQ(options.size(), 17);
  EXPECT_EQ(options[16], "App 12345");
  EXPECT_EQ(s.steam_game_select()->selected(), 16u);
  // The Steam select belongs to the row of the internet tab, so that tab has to be shown before
  // the select can be clicked.
  browser->set_active(SourceTab::Internet);
  settle();
  QTest::mouseClick(s.steam_game_select(), Qt::LeftButton);
  choose(s.steam_game_select()->menu(), "Rust");
  EXPECT_EQ(browser->shared().steamGame, 252490u);
  // The extra option is still offered after a listed game was chosen. Choosing it must leave both
  // the browser and the shown text at the listed game.
  QTest::mouseClick(s.steam_game_select(), Qt::LeftButton);
  choose(s.steam_game_select()->menu(), "App 12345");
  EXPECT_EQ(browser->shared().steamGame, 252490u);  // the extra option does nothing
  EXPECT_EQ(s.steam_game_select()->shown_text(), "Rust");
}

TEST_F(StripTest, RegionAndCountryOptionsCarryCountsAndWriteTheBrowser) {
  std::vector<std::pair<std::string, std::uint64_t>> countries;
  for (int i = 0; i < 30; ++i) {
    // Builds the codes "aa" to "az" and then "ba" to "bd", with counts falling from 100 to 71.
    // "de" is not among them, so putting it first below makes no duplicate.
    countries.emplace_back(std::string{char('a' + i / 26), char('a' + i % 26)}, 100 - i);
  }
  countries[0] = {"de", 1204};
  // The lambda hands out the local vector by reference, so shrinking it later changes what the
  // strip reads on its next rebuild.
  auto& s = make([&](StripAccess& a) {
    a.countries = [&] { return countries; };
    a.region_counts = [] { return std::array<std::uint64_t, 8>{12, 0, 0, 0, 0, 0, 0, 0}; };
  });
  // The count at index 0 belongs to option 1, since option 0 stands for all regions. A region with
  // a count of zero gets no brackets.
  EXPECT_EQ(s.region_select()->options()[1], "US East (12)");
  EXPECT_EQ(s.region_select()->options()[2], "US West");
  const auto& options = s.country_select()->options();
  // Thirty countries go in, but 24 plus "Any country" come out, so the list is capped.
  ASSERT_EQ(options.size(), 25);
  EXPECT_EQ(options[0], "Any country");
  EXPECT_EQ(options[1], "DE (1,204)");
  // country_codes() runs parallel to the options, so an index in the select gives the code to
  // write to the browser.
  EXPECT_EQ(s.country_codes()[1], "de");

  QTest::mouseClick(s.country_select(), Qt::LeftButton);
  choose(s.country_select()->menu(), "DE (1,204)");
  EXPECT_EQ(browser->shared().country, "de");
  EXPECT_EQ(s.country_select()->selected(), 1u);

  // A region elsewhere drops the country; the select follows.
  QTest::mouseClick(s.region_select(), Qt::LeftButton);
  choose(s.region_select()->menu(), "Asia");
  EXPECT_EQ(browser->shared().region, Region::Asia);
  EXPECT_FALSE(browser->shared().country);
  EXPECT_EQ(s.country_select()->selected(), 0u);

  // A country whose servers all left keeps its place at the end, chosen.
  countries.resize(3);
  browser->set_country("br");
  const auto& after = s.country_select()->options();
  // "Any country", the three countries left and the chosen one make five. The chosen one has no
  // servers, so it is added last with a count of 0 instead of being dropped.
  ASSERT_EQ(after.size(), 5);
  EXPECT_EQ(after[4], "BR (0)");
  EXPECT_EQ(s.country_select()->selected(), 4u);
  // The region was Asia until now: choosing a country clears the region, just as choosing a region
  // cleared the country above.
  EXPECT_EQ(browser->shared().region, std::nullopt);
}

TEST_F(StripTest, SyncSkipsUnchangedListsAndRebuildsOnChange) {
  // Counts the calls for the country list, which shows how often the strip rebuilds its options.
  int asked = 0;
  auto& s = make([&](StripAccess& a) {
    a.countries = [&] {
      ++asked;
      return std::vector<std::pair<std::string, std::uint64_t>>{};
    };
  });
  // Building the strip may already ask for the countries, so the counts are taken after make() and
  // compared from there.
  const int before = asked;
  const int redraws = s.region_select()->redraws();
  browser->notify();
  browser->notify();
  EXPECT_EQ(asked, before);
  EXPECT_EQ(s.region_select()->redraws(), redraws);
  browser->set_region(Region::Europe);
  // The changed region causes exactly one rebuild, not one for each select.
  EXPECT_EQ(asked, before + 1);
  EXPECT_EQ(s.region_select()->selected(), 4u);
  // The key holds the region's index from zero, 3 for Europe, while the select shows 4 because
  // "All regions" comes first.
  EXPECT_EQ(s.synced_key().region, 3);
}

TEST_F(StripTest, MapInputWritesTheBrowserAndEmptiesOnReset) {
  auto& s = make();
  browser->set_active(SourceTab::Internet);
  settle();
  QWidget* map = s.element(Element::MapInput);
  ASSERT_TRUE(map->isVisible());
  EXPECT_EQ(map->width(), 112);
  QTest::mouseClick(map, Qt::LeftButton);
  type("De_Dust2");
  // A list update that lands before the field's change reaches the browser keeps the text.
  browser->notify();
  EXPECT_EQ(s.map_input()->text(), "De_Dust2");
  settle();
  // The browser gets the map name in lower case, while the field keeps the letters as they were
  // typed.
  EXPECT_EQ(browser->shared().map, "de_dust2");
  // A reset in the browser must empty the field too, or the field would show a filter that no
  // longer applies.
  browser->reset_filters();
  EXPECT_EQ(s.map_input()->text(), "");
  // Only spaces: left as typed.
  type("   ");
  settle();
  browser->notify();
  EXPECT_EQ(s.map_input()->text(), "   ");
}

TEST_F(StripTest, KeyFormRefusesABlankKeyAndSavesATrimmedOne) {
  auto& s = make(key_present);
  browser->set_active(SourceTab::Internet);
  settle();
  click(Element::KeyMenu);
  ASSERT_EQ(s.open_menu(), StripMenu::Key);
  EXPECT_TRUE(s.menu_button(StripMenu::Key)->is_selected());
  // The menu's top edge hangs 26 pixels below the top of its button. The button's position is
  // mapped to the window because the menu's position is compared in window coordinates.
  EXPECT_EQ(s.menu()->pos().y(), s.menu_button(StripMenu::Key)->mapTo(&window, QPoint(0, 26)).y());
  choose(s.menu(), "Replace key…");
  EXPECT_EQ(s.open_menu(), StripMenu::None);
  EXPECT_TRUE(s.key_form_open());
  // The form takes the place of the whole filter row; no select or menu button stays beside it.
  EXPECT_EQ(s.filter_row(), (std::vector<Element>{Element::KeyInput, Element::KeySave,
                                                  Element::KeyCancel, Element::KeyGet}));
  EXPECT_TRUE(s.key_input()->masked());
  EXPECT_TRUE(s.key_input()->mono());

  // The field has the focus as soon as the form opens, so the typing below needs no click.
  EXPECT_TRUE(s.element(Element::KeyInput)->hasFocus());
  type("   ");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(calls.saved.empty());
  EXPECT_TRUE(s.key_form_open());
  // A refused key stays in the field with the form open, so the user can correct it. Nothing has
  // been passed on for saving.
  EXPECT_EQ(s.key_input()->text(), "   ");
  EXPECT_TRUE(s.key_input()->invalid());
  EXPECT_EQ(s.status()->text(), "Enter a Steam Web API key");
  EXPECT_EQ(s.status()->color(), QColor(0xff, 0x64, 0x67));

  // Typing again clears the error before any new attempt to save. The spaces around the key are
  // dropped only on saving, which leaves its 16 characters.
  type(" 0123456789ABCDEF ");
  settle();
  EXPECT_FALSE(s.key_error());
  click(Element::KeySave);
  EXPECT_EQ(calls.saved, (std::vector<std::string>{"0123456789ABCDEF"}));
  EXPECT_FALSE(s.key_form_open());
  // The field is emptied after saving, so opening the form again does not bring the old key back.
  EXPECT_EQ(s.key_input()->text(), "");
  EXPECT_EQ(s.status()->text(), "");
}

TEST_F(StripTest, BusyKeyOperationDisablesSaving) {
  // Read by reference in the callback, so setting it to false below ends the operation at the next
  // notify.
  bool busy = true;
  auto& s = make([&](StripAccess& a) {
    a.key_busy = [&] { return busy; };
    a.key_in_memory = [] { return false; };
  });
  browser->set_active(SourceTab::Internet);
  s.open_key_form();
  auto* save = static_cast<kit::button::Button*>(s.element(Element::KeySave));
  EXPECT_EQ(save->caption(), QString("Saving…"));
  EXPECT_TRUE(save->disabled());
  // The accessible name keeps describing the action while the caption shows progress. With
  // key_in_memory false it speaks of the keychain.
  EXPECT_EQ(save->accessible_name(), "Save the Steam Web API key in the keychain");
  busy = false;
  browser->notify();
  EXPECT_EQ(save->caption(), QString("Save key"));
  EXPECT_FALSE(save->disabled());
}

TEST_F(StripTest, KeyRemovalAsksFirstAndFormsSurviveTabSwitches) {
  auto& s = make([](StripAccess& a) {
    key_present(a);
    a.key_in_memory = [] { return true; };
  });
  browser->set_active(SourceTab::Internet);
  settle();
  click(Element::KeyMenu);
  choose(s.menu(), "Remove key…");
  EXPECT_TRUE(s.key_remove_confirm());
  // The answer that keeps the key has the focus, so a key press right after the question opens
  // does not land on the removal.
  EXPECT_TRUE(s.element(Element::RemoveNo)->hasFocus());
  EXPECT_EQ(s.filter_row(),
            (std::vector<Element>{Element::RemoveQuestion, Element::RemoveYes, Element::RemoveNo}));
  // Kept in memory: the question does not claim a keychain.
  EXPECT_EQ(
      static_cast<panels::source_strip::StatusLabel*>(s.element(Element::RemoveQuestion))->text(),
      "Remove the Steam key from memory?");
  // Leaving the tab hides the question but does not answer it: on return it is still open and its
  // buttons work.
  browser->set_active(SourceTab::Favorites);
  settle();
  EXPECT_FALSE(s.element(Element::RemoveYes)->isVisible());
  browser->set_active(SourceTab::Internet);
  settle();
  click(Element::RemoveNo);
  EXPECT_FALSE(s.key_remove_confirm());
  EXPECT_EQ(calls.removed, 0);
  // Opens the question directly, without the menu. Only a yes reaches the removal callback, so the
  // count goes from 0 to 1 here.
  s.ask_key_removal();
  click(Element::RemoveYes);
  EXPECT_EQ(calls.removed, 1);
  EXPECT_FALSE(s.key_remove_confirm());

  click(Element::KeyMenu);
  choose(s.menu(), "Get a key on steamcommunity.com");
  ASSERT_EQ(calls.opened.size(), 1u);
  EXPECT_EQ(calls.opened[0].toString(), "https://steamcommunity.com/dev/apikey");
}

TEST_F(StripTest, MissingKeyHidesTheKeyMenu) {
  auto& s = make(
      [](StripAccess& a) { a.key_status = [] { return sources::steam::KeyStatus::Missing; }; });
  browser->set_active(SourceTab::Internet);
  settle();
  EXPECT_FALSE(s.element(Element::KeyMenu)->isVisible());
  // The filters button is checked as well, to show that the row itself is visible and only the key
  // menu is gone.
  EXPECT_TRUE(s.element(Element::FiltersMenu)->isVisible());
}

TEST_F(StripTest, FiltersMenuTogglesListSwitchesAndPingLimits) {
  auto& s = make();
  browser->set_active(SourceTab::Internet);
  settle();
  auto* button = s.menu_button(StripMenu::Filters);
  EXPECT_EQ(button->caption(), QString("Filters \u25BE"));
  EXPECT_EQ(button->accessible_name(), "Server filters");

  click(Element::FiltersMenu);
  EXPECT_EQ(s.menu()->min_width(), 210);
  choose(s.menu(), "Not full");
  auto& internet = browser->list(SourceTab::Internet);
  // The switch for full servers lives in the filter of this tab's list, whereas the ping limit
  // below is kept in the state shared by the tabs.
  EXPECT_TRUE(internet.list().filter().hide_full);
  click(Element::FiltersMenu);
  choose(s.menu(), "Ping under 100 ms");
  EXPECT_EQ(browser->shared().maxPing, 100u);
  click(Element::FiltersMenu);
  choose(s.menu(), "No password");
  // The three are the two switches for full and passworded servers plus the ping limit, which
  // counts as one.
  EXPECT_EQ(button->caption(), QString("Filters · 3 \u25BE"));

  click(Element::FiltersMenu);
  using kit::menu::Check;
  // Items 0 and 2 are the two switches turned on above, and item 7 is the limit of 100 ms.
  EXPECT_EQ(s.menu()->items()[0].checked, Check::Checked);
  EXPECT_EQ(s.menu()->items()[2].checked, Check::Checked);
  EXPECT_EQ(s.menu()->items()[7].checked, Check::Checked);
  choose(s.menu(), "Not full");  // chosen twice: off again
  EXPECT_FALSE(internet.list().filter().hide_full);
  EXPECT_EQ(button->caption(), QString("Filters · 2 \u25BE"));
  // Escape closes without a choice.
  click(Element::FiltersMenu);
  ASSERT_NE(s.menu(), nullptr);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(s.open_menu(), StripMenu::None);
  // The button looks selected only while its menu is open, so Escape has to reset it as well.
  EXPECT_FALSE(button->is_selected());
}

TEST_F(StripTest, MasterMenuFiltersAndManageDispatches) {
  std::vector<panels::source_strip::MasterRow> rows = {{"valve", "Valve", true, "1,204"},
                                                       {"custom:a", "Mine", true, std::nullopt}};
  auto& s = make([&](StripAccess& a) { a.master_rows = [&] { return rows; }; });
  int manage = 0;
  // Counts the action where it arrives at the window. The menu entry and the button in the row
  // must both send this same action.
  ui::on_action<keys::OpenMasters>(&window, [&] { ++manage; });
  browser->set_active(SourceTab::Masters);
  settle();
  EXPECT_EQ(s.menu_button(StripMenu::Master)->caption(), QString("All masters \u25BE"));
  click(Element::MasterMenu);
  choose(s.menu(), "Mine");
  // The filter stores the master's id, while the button's caption shows its name.
  EXPECT_EQ(browser->master_filter(), "custom:a");
  EXPECT_EQ(s.menu_button(StripMenu::Master)->caption(), QString("Master: Mine \u25BE"));
  click(Element::MasterMenu);
  choose(s.menu(), "Manage master servers…");
  EXPECT_EQ(manage, 1);
  click(Element::MastersManage);
  EXPECT_EQ(manage, 2);

  // Every master off: an empty row.
  for (auto& r : rows) r.enabled = false;
  // The rows live outside the browser, so the strip learns of the change only when it is notified.
  browser->notify();
  EXPECT_TRUE(s.filter_row().empty());
  EXPECT_FALSE(s.element(Element::GameSelect)->isVisible());
}

TEST_F(StripTest, ListingMenuSelectsAndCheckButtonFollowsTheCheck) {
  // Starts with no check running and no result, so the menu of results is hidden at first even
  // though the callback already has some.
  panels::source_strip::ListingStatus listing;
  auto& s = make([&](StripAccess& a) {
    a.listing = [&] { return listing; };
    a.listing_results = [] {
      return std::vector<std::pair<std::string, sources::steam::Listing>>{
          {"127.0.0.1:27016", sources::steam::Listing::not_listed()},
          {"127.0.0.1:27015", sources::steam::Listing::listed()}};
    };
  });
  EXPECT_FALSE(s.element(Element::ListingMenu)->isVisible());
  click(Element::CheckListing);
  EXPECT_EQ(calls.checks, 1);
  listing.running = true;
  browser->notify();
  auto* check = static_cast<kit::button::Button*>(s.element(Element::CheckListing));
  EXPECT_EQ(check->caption(), QString("Checking…"));
  EXPECT_TRUE(check->disabled());
  // Clears the running flag before the result is set, as the state after a finished check.
  listing = {};
  listing.has_result = true;
  browser->notify();
  EXPECT_FALSE(check->disabled());
  click(Element::ListingMenu);
  // The menu offers the server that is not on Steam; the listed one is left out. Choosing an entry
  // passes on its address.
  EXPECT_EQ(labels(s.menu()), (std::vector<QString>{"127.0.0.1:27016"}));
  choose(s.menu(), "127.0.0.1:27016");
  EXPECT_EQ(calls.selected, (std::vector<std::string>{"127.0.0.1:27016"}));
}

TEST_F(StripTest, HistoryClearButton) {
  auto& s = make();
  browser->set_active(SourceTab::History);
  settle();
  // The clear button comes last in the row, after the selects.
  EXPECT_EQ(s.filter_row().back(), Element::ClearHistory);
  click(Element::ClearHistory);
  EXPECT_EQ(calls.cleared, 1);
}

TEST_F(StripTest, ScreenshotsOfEverySource) {
  write_favorites({"127.0.0.1:27015", "127.0.0.1:27016"});
  panels::source_strip::ListingStatus listing;
  // With a finished check the favorites picture includes the menu of results too.
  listing.has_result = true;
  auto& s = make([&](StripAccess& a) {
    a.listing = [&] { return listing; };
    a.master_rows = [] {
      return std::vector<panels::source_strip::MasterRow>{{"valve", "Valve", true, "1,204"}};
    };
  });
  // The pictures go next to the test program, so the place does not depend on the directory the
  // test is started from.
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots/source_strip";
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::pair<SourceTab, const char*> shots[] = {{SourceTab::Favorites, "favorites"},
                                                     {SourceTab::Internet, "internet"},
                                                     {SourceTab::Masters, "masters"},
                                                     {SourceTab::History, "history"}};
  for (const auto& [tab, name] : shots) {
    browser->set_active(tab);
    settle();
    const QImage image = s.grab().toImage();
    // Every tab must keep the strip at 28 pixels. A grabbed image is measured in device pixels, so
    // the number holds at a scale factor of 1.
    EXPECT_EQ(image.height(), 28);
    const QString path = folder + "/" + name + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
  }
  browser->set_active(SourceTab::Internet);
  s.open_key_form();
  settle();
  EXPECT_TRUE(s.grab().toImage().save(folder + "/internet-key-form.png"));
  // The key form is still open here. The question takes precedence over it, so the picture shows
  // the question.
  s.ask_key_removal();
  settle();
  EXPECT_TRUE(s.grab().toImage().save(folder + "/internet-key-remove.png"));
}

TEST_F(StripTest, FavoritesCountFollowsAnImportWhileAnotherTabIsShown) {
  write_favorites({"127.0.0.1:27015", "127.0.0.1:27016", "127.0.0.1:27017"});
  auto& s = make();
  // Masters is active during the import, so the favorites badge has to follow a list that is not
  // being shown.
  browser->set_active(SourceTab::Masters);
  settle();
  auto& favorites = browser->list(SourceTab::Favorites);
  std::vector<model::server::Entry> imported;
  for (const char* a : {"127.0.0.1:27018", "127.0.0.1:27019"})
    imported.push_back(model::server::Entry::make(a, qlm_core::a2s::Engine::Source));
  ASSERT_EQ(favorites.add_entries(std::move(imported)).size(), 2u);
  // Three favorites plus two imported give 5. No notify or settle comes in between, so the badge
  // must be right as soon as the import returns.
  EXPECT_EQ(s.tab_badges()[0], QString("5"));
  EXPECT_EQ(s.tabs()->selected(), 2u);
}

// A status too long for the strip ends in an ellipsis and shows whole as its tooltip and its
// accessible description; with room enough it shows whole and has neither.
TEST_F(StripTest, ACutStatusShowsWholeInItsTooltipAndDescription) {
  // Stands alone on the window so that its width can be set freely: 240 pixels cut the text and
  // 780 show all of it.
  auto* status =
      new panels::source_strip::StatusLabel("source-status", kit::style::sans(12), &window);
  const QString whole =
      "Steam: no Web API key yet. Paste yours in the key field; it is kept in memory until the "
      "app quits.";
  status->setGeometry(10, 100, 240, 20);
  status->show();
  status->set(whole, Qt::white);
  settle();
  EXPECT_TRUE(status->cut());
  EXPECT_TRUE(status->shown_text().endsWith(QChar(0x2026)));
  EXPECT_EQ(status->accessibleDescription(), whole);
  // Sends the tooltip event directly instead of waiting for the pointer to rest. The same event is
  // sent again after the label is widened.
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), status->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(status, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(status), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(status)->text(), whole);

  status->setGeometry(10, 100, 780, 20);
  // The text is not set again: the resize alone must work out anew whether it fits and drop the
  // description.
  settle();
  EXPECT_FALSE(status->cut());
  EXPECT_EQ(status->shown_text(), whole);
  EXPECT_EQ(status->accessibleDescription(), QString());
  QApplication::sendEvent(status, &help);
  EXPECT_EQ(kit::tooltip::shown_tooltip(status), nullptr);
}

}  // namespace
}  // namespace strip_test

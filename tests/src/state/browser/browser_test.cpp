/*
 * Checks how a Browser chooses its first list, makes and fetches lists on demand, turns the shared
 * filters into one filter per list, and reads the favourites. Setters take effect at once, while
 * fetches and large reads end through the event loop and are awaited with pump_until. Favourites
 * within the inline limits are there when the constructor returns. Beyond them the list reports
 * fetching with no entries until the work is done.
 */
#include "state/browser/browser.h"

#include "sources/recent/recent_source.h"
#include "src/state/servers/fixture.h"

namespace {

using namespace servers_test;
using qlm_core::region::Region;
using state::browser::Browser;
using state::browser::SourceTab;

// The Browser is built straight from the fixture's environment and folder, with 0 demo rows, so
// the favourites come from servers.json alone.
class BrowserTest : public ListFixture {
 protected:
  std::unique_ptr<Browser> make(SourceTab saved = SourceTab::Favorites) {
    return std::make_unique<Browser>(env(), nullptr, dir.path(), 0, saved);
  }
};

TEST(BrowserSource, QlmSourceWords) {
  // Words match without regard to case or surrounding blanks, but must be complete: fav is
  // refused, and so is an empty text.
  EXPECT_EQ(state::browser::source_from_text("  Internet "), SourceTab::Internet);
  EXPECT_EQ(state::browser::source_from_text("HISTORY"), SourceTab::History);
  EXPECT_EQ(state::browser::source_from_text("masters"), SourceTab::Masters);
  EXPECT_EQ(state::browser::source_from_text("favorites"), SourceTab::Favorites);
  EXPECT_FALSE(state::browser::source_from_text("fav"));
  EXPECT_FALSE(state::browser::source_from_text(""));
}

TEST_F(BrowserTest, EnvironmentChoosesTheFirstSourceElseTheSavedOne) {
  ::setenv("QLM_SOURCE", " history ", 1);
  auto browser = make(SourceTab::Masters);
  // The variable wins over the saved Masters. With fav, which is no source word, the saved source
  // is used instead.
  EXPECT_EQ(browser->active(), SourceTab::History);
  ::setenv("QLM_SOURCE", "fav", 1);
  auto other = make(SourceTab::Masters);
  ::unsetenv("QLM_SOURCE");
  EXPECT_EQ(other->active(), SourceTab::Masters);
  // The active source has its list from the start; the Internet list is not made until it is asked
  // for.
  EXPECT_TRUE(other->has_list(SourceTab::Masters));
  EXPECT_FALSE(other->has_list(SourceTab::Internet));
}

TEST_F(BrowserTest, ListsAreMadeOnceAndFetchWhenFirstShown) {
  auto browser = make();
  auto& internet = browser->list(SourceTab::Internet);
  EXPECT_EQ(&internet, &browser->list(SourceTab::Internet));
  // Asking for a list makes it but does not fetch. The fetch starts when the list becomes the
  // active one.
  EXPECT_FALSE(internet.fetching());
  int notified = 0;
  QObject::connect(browser.get(), &Browser::changed, [&] { ++notified; });
  browser->set_active(SourceTab::Internet);
  EXPECT_TRUE(internet.fetching());
  ASSERT_TRUE(pump_until([&] { return internet.loaded(); }));
  // A lower bound, since the switch and the steps of the fetch both notify and their exact number
  // is not fixed.
  EXPECT_GE(notified, 2);
  // Changes of a list that is not shown do not reach the browser.
  browser->set_active(SourceTab::Favorites);
  notified = 0;
  internet.notify();
  EXPECT_EQ(notified, 0);
}

TEST_F(BrowserTest, HistoryShowsTheRecordedServersSortedByIndex) {
  auto browser = make();
  {
    // The braces end the lock before the list is shown, so that the mutex is free when the history
    // is read from the same record.
    std::lock_guard lock(browser->recent()->mutex);
    browser->recent()->recent.record(true, "127.0.0.1:1", qlm_core::a2s::Engine::Source, "A", 1);
    browser->recent()->recent.record(true, "127.0.0.1:2", qlm_core::a2s::Engine::Source, "B", 2);
  }
  browser->set_active(SourceTab::History);
  auto& history = browser->list(SourceTab::History);
  ASSERT_TRUE(pump_until([&] { return history.list().entries().size() == 2u; }));
  // Sorting by index, ascending, keeps the rows in the order the source gave them.
  EXPECT_EQ(history.list().sort_key(), model::list::SortKey::Index);
  EXPECT_FALSE(history.list().descending());
  {
    std::lock_guard lock(browser->recent()->mutex);
    browser->recent()->recent.record(true, "127.0.0.1:3", qlm_core::a2s::Engine::Source, "C", 3);
  }
  // The third server went straight into the record, past the browser, so the list does not know of
  // it until it is refreshed.
  browser->refresh();
  ASSERT_TRUE(pump_until([&] { return history.list().entries().size() == 3u; }));
}

TEST_F(BrowserTest, FiltersFollowTheListKindAndAreSaved) {
  auto browser = make();
  browser->set_game(730);
  browser->set_map("  De_Dust2 ");
  browser->set_max_ping(50);
  browser->set_country("DE");
  // The two game setters fill both fields: set_game(730) sets steamGame here, and
  // set_steam_game(240) sets game further down.
  EXPECT_EQ(browser->shared().steamGame, 730u);
  auto& fav = browser->list(SourceTab::Favorites);
  auto& internet = browser->list(SourceTab::Internet);
  auto& masters = browser->list(SourceTab::Masters);
  // The favourites take the game and the country but leave out map and ping. The Internet list is
  // the other way round for game, map and ping. Texts come out normalised: DE becomes de, and the
  // map loses its blanks and capitals.
  const auto f = browser->filter_for(fav);
  EXPECT_EQ(f.app_id, 730u);
  EXPECT_EQ(f.map, "");
  EXPECT_FALSE(f.max_ping);
  EXPECT_EQ(f.country, "de");
  const auto i = browser->filter_for(internet);
  EXPECT_FALSE(i.app_id);
  EXPECT_EQ(i.map, "de_dust2");
  EXPECT_EQ(i.max_ping, 50u);
  browser->set_master_filter("custom:x");
  // The master filter goes to the Masters list alone; the Internet filter stays without one.
  EXPECT_EQ(browser->filter_for(masters).master, "custom:x");
  EXPECT_FALSE(browser->filter_for(internet).master);

  // A region elsewhere clears the country; both are saved together.
  browser->set_region(Region::Asia);
  EXPECT_FALSE(browser->shared().country);
  EXPECT_EQ(state::browser::load_prefs(dir.path()), browser->shared());
  // It works in the other direction too: choosing de drops the region Asia.
  browser->set_country("de");
  EXPECT_FALSE(browser->shared().region);
  // World is kept as no region at all, not as a value of its own.
  browser->set_region(Region::World);
  EXPECT_FALSE(browser->shared().region);

  // An unchanged record writes nothing and does not notify.
  int notified = 0;
  QObject::connect(browser.get(), &Browser::changed, [&] { ++notified; });
  // With the file gone, any write would bring it back, so its absence below shows that setting the
  // same ping again saved nothing.
  std::filesystem::remove(dir / "browser-native.json");
  browser->set_max_ping(50);
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(dir.exists("browser-native.json"));

  browser->set_steam_game(240);
  EXPECT_EQ(browser->shared().game, 240u);
  browser->set_hide_offline(true);
  EXPECT_TRUE(fav.list().filter().hide_offline);
  // The offline switch is stored with the list's own state, apart from the shared filters.
  EXPECT_TRUE(fav.saved_state()->flags.hide_offline);
  browser->set_query("  AbC ");
  EXPECT_EQ(fav.list().filter().text, "abc");

  notified = 0;
  // The reset clears the game, the offline switch and the query, but keeps steamGame and the
  // master filter.
  browser->reset_filters();
  EXPECT_GE(notified, 1);
  EXPECT_EQ(browser->shared().steamGame, 240u);
  EXPECT_FALSE(browser->shared().game);
  EXPECT_FALSE(fav.list().filter().hide_offline);
  EXPECT_EQ(fav.list().filter().text, "");
  EXPECT_EQ(browser->master_filter(), "custom:x");
  // Without any change the reset still notifies.
  notified = 0;
  browser->reset_filters();
  EXPECT_GE(notified, 1);
}

TEST_F(BrowserTest, RowNamesAndMenuSwitches) {
  auto browser = make();
  auto& list = browser->list(SourceTab::Masters);
  auto entries = std::vector<model::server::Entry>{
      model::server::Entry::make("127.0.0.1:1", qlm_core::a2s::Engine::Source),
      model::server::Entry::make("127.0.0.1:2", qlm_core::a2s::Engine::Source),
      model::server::Entry::make("127.0.0.1:3", qlm_core::a2s::Engine::Source)};
  entries[0].report.emplace().name = "Reported";
  entries[1].report.emplace().name = "Reported too";
  list.list().replace(entries, *list.env().lookup);
  qlm_core::a2s::ServerInfo info;
  info.name = "Own";
  // An answer, then a failure that keeps it.
  const std::vector<model::list::IdResult> answers = {
      {entries[1].id, qlm_core::a2s::InfoAnswer{info, 20}},
      {entries[1].id, model::server::QueryResult(std::string("down"))}};
  list.list().apply(answers, 1, *list.env().lookup);
  // The name from the server's own answer comes first, then the one its source reported. Row 1 has
  // both and shows Own, even after the later failure; row 2 has neither and gives no name.
  EXPECT_EQ(state::browser::row_name(list, 0), "Reported");
  EXPECT_EQ(state::browser::row_name(list, 1), "Own");
  EXPECT_FALSE(state::browser::row_name(list, 2));

  model::list::ListFilter f;
  // The four switches set the full, empty, password and secure flags between them. The offline
  // flag is not among them.
  state::browser::set_menu_filter_1(f, true);
  state::browser::set_menu_filter_2(f, true);
  state::browser::set_menu_filter_3(f, true);
  state::browser::set_menu_filter_4(f, true);
  EXPECT_TRUE(f.hide_full && f.hide_empty && f.hide_passworded && f.secure_only);
  EXPECT_FALSE(f.hide_offline);
}

// A servers.json past the size read in place waits for the blocking pool: the browser is
// made at once with an empty, unloaded favourites list, which fills when the file is read.
// A server added meanwhile is not lost: it joins the file's list and is written with it.
TEST_F(BrowserTest, ALargeFavoritesFileIsReadOffTheUiThread) {
  std::vector<std::string> addresses;
  // The ports run from 20000 to 22999, so the 3000 addresses are all different.
  for (int i = 0; i < 3000; ++i) addresses.push_back("198.51.100.7:" + std::to_string(20000 + i));
  write_servers(addresses);
  // Guards the test itself: a file within the inline limit would be read at once, and the loading
  // state would not be seen.
  ASSERT_GT(dir.read("servers.json").size(), state::servers::kInlineFavoritesBytes);

  auto browser = make();
  auto& favorites = browser->list(SourceTab::Favorites);
  EXPECT_FALSE(favorites.loaded());
  EXPECT_TRUE(favorites.fetching());  // shown as loading
  EXPECT_TRUE(favorites.list().entries().empty());
  ASSERT_TRUE(
      favorites.add_server("203.0.113.5:27015", qlm_core::a2s::Engine::Source, "", "").ok());
  // Nothing is written before the file's list is in.
  EXPECT_EQ(dir.read("servers.json").find("203.0.113.5"), std::string::npos);

  int notified = 0;
  QObject::connect(&favorites, &state::servers::ServerListState::changed, [&] { ++notified; });
  ASSERT_TRUE(pump_until([&] { return favorites.loaded(); }));
  EXPECT_GE(notified, 1);
  EXPECT_FALSE(favorites.fetching());
  // The 3000 servers of the file and the one added while it was being read. The file's come first
  // and the added one is last.
  ASSERT_EQ(favorites.list().entries().size(), 3001u);
  EXPECT_EQ(favorites.list().entries().front().address, addresses.front());
  EXPECT_EQ(favorites.list().entries().back().address, "203.0.113.5:27015");
  // Read without more pumping, so the joined list has to be on disk by the time the list reports
  // itself loaded.
  const std::string written = dir.read("servers.json");
  EXPECT_NE(written.find(addresses.back()), std::string::npos);
  EXPECT_NE(written.find("203.0.113.5:27015"), std::string::npos);

  // A small file is still there when the browser is.
  write_servers({"192.0.2.1:27015"});
  auto small = make();
  EXPECT_TRUE(small->list(SourceTab::Favorites).loaded());
  EXPECT_EQ(small->list(SourceTab::Favorites).list().entries().size(), 1u);
}

}  // namespace

namespace {

// Many demo rows are built on the blocking pool as a large file is read: the list shows as
// loading (never as empty) until they are in, and a small count is there at once.
TEST_F(BrowserTest, ManyDemoRowsAreBuiltOffTheUiThread) {
  write_servers({"192.0.2.1:27015"});
  // One row over the inline limit, the smallest count that goes to the blocking pool.
  const std::uint32_t many = state::servers::kInlineDemoRows + 1;
  Browser browser(env(), nullptr, dir.path(), many, SourceTab::Favorites);
  auto& favorites = browser.list(SourceTab::Favorites);
  EXPECT_FALSE(favorites.loaded());
  EXPECT_TRUE(favorites.fetching());
  EXPECT_TRUE(favorites.list().entries().empty());
  ASSERT_TRUE(pump_until([&] { return favorites.loaded(); }));
  EXPECT_FALSE(favorites.fetching());
  // The demo rows plus the single server of the file, which stays in front of them.
  ASSERT_EQ(favorites.list().entries().size(), many + 1u);
  EXPECT_EQ(favorites.list().entries().front().address, "192.0.2.1:27015");
  EXPECT_TRUE(favorites.list().entries().back().demo);

  // Exactly at the limit the rows are still built in place, so no pumping is needed before the
  // checks.
  Browser few(env(), nullptr, dir.path(), state::servers::kInlineDemoRows, SourceTab::Favorites);
  EXPECT_TRUE(few.list(SourceTab::Favorites).loaded());
  EXPECT_EQ(few.list(SourceTab::Favorites).list().entries().size(),
            state::servers::kInlineDemoRows + 1u);
}

}  // namespace

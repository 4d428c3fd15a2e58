/*
 * Drives a Browser through the actions that reach beyond a single list: notices, favourites,
 * groups, master filters, the history, the Steam key and the check of addresses against Steam's
 * list. A test writes servers.json first if it needs favourites, then makes its Browser over the
 * fixture's folder. Results that arrive through the event loop are awaited with pump_until, while
 * pump_for leaves time for something that must not happen. The listing tests add a local HTTP
 * server, and the environment points the Steam requests at it before the Browser is made.
 */
#include <algorithm>
#include <cstdlib>

#include "fakes/http_server.h"
#include "sources/recent/recent_source.h"
#include "sources/steam/steam_key.h"
#include "src/state/servers/fixture.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "support/selection_for_tests.h"

namespace {

using namespace servers_test;
using namespace std::chrono_literals;
using model::server::Entry;
using qlm_core::a2s::Engine;
using qlm_core::region::Region;
using state::browser::Browser;
using state::browser::KeyMessage;
using state::browser::SourceTab;

// 32 hexadecimal characters, the form that a save accepts; both letter cases are in it.
constexpr char kKey[] = "0123456789abcdef0123456789ABCDEF";

// Regions by country code: "de" and "fr" in Europe (3), "us" in US East (0).
class Lookup : public model::list::CountryLookup {
 public:
  std::optional<model::list::RegionCode> region(std::string_view code) const override {
    if (code == "de" || code == "fr") return 3;
    if (code == "us") return 0;
    return std::nullopt;
  }
};

// Sets up what has to be in place before a Browser exists: the key store choice in the environment
// and a short viewed delay in the settings. The environment belongs to the whole process, so the
// destructor takes the variable out again for the tests that follow.
class BrowserOps : public ListFixture {
 protected:
  BrowserOps() {
    ::setenv("QLM_NO_KEYCHAIN", "1", 1);
    settings.viewedAfterSec = 2;
    apply_settings();
  }
  ~BrowserOps() override { ::unsetenv("QLM_NO_KEYCHAIN"); }

  // The 0 asks for no demo rows, so the favourites hold just what servers.json lists. The lookup
  // and the shortened second go into a copy of the environment before the Browser is built from
  // it.
  std::unique_ptr<Browser> make(SourceTab saved = SourceTab::Favorites) {
    auto e = env();
    e.lookup = std::make_shared<Lookup>();
    e.second = 2ms;  // the viewed delay of 2 settings seconds is 4 ms
    return std::make_unique<Browser>(e, nullptr, dir.path(), 0, saved);
  }

  // select_id works on the model inside the list state. The notify call follows so that the list
  // state announces the new focus; without it the change would stay in the model.
  static void focus(state::servers::ServerListState& list, const std::string& id) {
    list.list().select_id(id);
    list.notify();
  }

  // The servers are returned by value, so a test can look at them after the lock has gone.
  std::vector<sources::recent::RecentServer> recent(Browser& b) {
    std::lock_guard lock(b.recent()->mutex);
    return b.recent()->recent.servers();
  }
};

TEST_F(BrowserOps, NoticeClearsAfterItsLifetimeAndOnlyTheLatestCounts) {
  auto b = make();
  b->set_notice_lifetime(60ms);
  int notified = 0;
  QObject::connect(b.get(), &Browser::changed, [&] { ++notified; });
  b->set_notice("first");
  EXPECT_EQ(notified, 1);
  pump_for(30ms);
  b->set_notice("second");
  EXPECT_EQ(b->notice(), "second");
  // By now about 70 ms have passed since the first notice, more than its 60 ms, but only 40 ms
  // since the second, which has some 20 ms left. A timer still running for the first would have
  // cleared the text here.
  pump_for(40ms);
  // The first notice's timer was dropped with it.
  EXPECT_EQ(b->notice(), "second");
  ASSERT_TRUE(pump_until([&] { return !b->notice(); }));
}

TEST_F(BrowserOps, AddingToFavoritesCountsWhatWasThereAlready) {
  write_servers({"127.0.0.1:27015"});
  auto b = make();
  auto demo = Entry::make("127.0.0.3:27015", Engine::Source);
  demo.demo = true;
  // A demo row is not added, and a call that finds nothing to count leaves the notice unset.
  EXPECT_EQ(b->add_to_favorites({demo}), 0u);
  EXPECT_FALSE(b->notice());

  auto listed = Entry::make("127.0.0.2:27015", Engine::GoldSrc);
  listed.report.emplace().name = "From a master";
  const std::size_t added =
      b->add_to_favorites({Entry::make("127.0.0.1:27015", Engine::Source), listed, listed, demo});
  EXPECT_EQ(added, 1u);
  EXPECT_EQ(b->notice(), "Added 1 · 1 already in favorites");
  const auto& fav = b->list(SourceTab::Favorites).list();
  ASSERT_EQ(fav.entries().size(), 2u);
  EXPECT_FALSE(fav.entries()[1].report);  // a favourite keeps nothing of its source
  // There is no pumping before this read: servers.json has to hold the new address when
  // add_to_favorites returns.
  EXPECT_NE(dir.read("servers.json").find("127.0.0.2:27015"), std::string::npos);

  // From the favourites themselves nothing is added.
  focus(b->list(SourceTab::Favorites), fav.entries()[0].id);
  EXPECT_EQ(b->add_selection_to_favorites(), 0u);
}

TEST_F(BrowserOps, MovingTheSelectionToAGroup) {
  write_servers({"127.0.0.1:27015", "127.0.0.2:27015", "127.0.0.3:27015"});
  auto b = make();
  auto& fav = b->list(SourceTab::Favorites);
  auto& model = fav.list();
  model.select_id("source:127.0.0.1:27015");
  const auto second = *model.position_of("source:127.0.0.3:27015");
  const auto& shown = model.visible();
  // position_of gives an index into the entries, but extend_selection takes a place among the
  // visible rows, so the index is first searched for in visible(). The toggle adds the third
  // server to the first and leaves the second unselected, which the group checks below rely on.
  model.extend_selection(
      static_cast<std::size_t>(std::find(shown.begin(), shown.end(), second) - shown.begin()),
      model::selection::Selection::kToggle);
  // The name is trimmed before use, so the group and the notice both say Clan without the spaces.
  b->move_selection_to_group("  Clan ");
  EXPECT_EQ(b->notice(), "Moved 2 to \"Clan\"");
  EXPECT_EQ(model.entries()[*model.position_of("source:127.0.0.3:27015")].group, "Clan");
  EXPECT_FALSE(model.entries()[*model.position_of("source:127.0.0.2:27015")].group);
  // A name of blanks trims to nothing, which takes the selected servers out of their group and has
  // its own wording in the notice.
  b->move_selection_to_group("   ");
  EXPECT_EQ(b->notice(), "Moved 2 to no group");
  EXPECT_FALSE(model.entries()[*model.position_of("source:127.0.0.3:27015")].group);

  model::list::SelectionForTests::reset(model);
  // With nothing selected the call still sets a notice, with a count of 0.
  b->move_selection_to_group("Clan");
  EXPECT_EQ(b->notice(), "Moved 0 to \"Clan\"");
  // Lists with a source have no groups to move to.
  b->set_active(SourceTab::History);
  b->move_selection_to_group("Other");
  // The old notice is the evidence that nothing ran: a move on the History list would have
  // replaced it with one that names Other.
  EXPECT_EQ(b->notice(), "Moved 0 to \"Clan\"");
}

TEST_F(BrowserOps, SelectAddressSelectsAndAlwaysEmits) {
  write_servers({"127.0.0.1:27015", "127.0.0.2:27015"});
  auto b = make();
  int events = 0;
  QObject receiver;
  b->events().subscribe(&receiver, [&](const state::browser::BrowserEvent&) { ++events; });
  b->select_address("127.0.0.2:27015");
  const auto& model = b->active_list().list();
  ASSERT_TRUE(model.selection().focus());
  EXPECT_EQ(model.entries()[*model.selection().focus()].address, "127.0.0.2:27015");
  EXPECT_EQ(model.selection().count(), 1u);
  // No server has port 27016, so the focus stays on the last match. The event is still emitted,
  // and the two calls make the two events awaited below.
  b->select_address("127.0.0.2:27016");
  EXPECT_EQ(model.entries()[*model.selection().focus()].address, "127.0.0.2:27015");
  ASSERT_TRUE(pump_until([&] { return events == 2; }));
  EXPECT_EQ(b->selected_entries().size(), 1u);
}

TEST_F(BrowserOps, RegionAndCountryCounts) {
  // Five servers but four country codes: the last one keeps no country and must not turn up in the
  // counts.
  write_servers({"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4", "127.0.0.1:5"});
  auto b = make();
  auto& model = b->list(SourceTab::Favorites).list();
  const Lookup lookup;
  const std::pair<const char*, const char*> codes[] = {{"source:127.0.0.1:1", "fr"},
                                                       {"source:127.0.0.1:2", "de"},
                                                       {"source:127.0.0.1:3", "us"},
                                                       {"source:127.0.0.1:4", "de"}};
  for (const auto& [id, code] : codes) model.set_country(id, std::string(code), lookup);
  const auto regions = b->region_counts();
  // fr, de and de make 3 for Europe, and us makes 1 for region 0.
  EXPECT_EQ(regions[3], 3u);
  EXPECT_EQ(regions[0], 1u);
  EXPECT_EQ(regions[1], 0u);
  using Counts = std::vector<std::pair<std::string, std::uint32_t>>;
  // de leads with 2, ahead of fr and us with 1 each.
  EXPECT_EQ(b->countries(), (Counts{{"de", 2}, {"fr", 1}, {"us", 1}}));
  // Unlike the region counts, the country list follows the region filter: us is in region 0 and
  // drops out.
  b->set_region(Region::Europe);
  EXPECT_EQ(b->countries(), (Counts{{"de", 2}, {"fr", 1}}));
  // The region filter never narrows the region counts.
  EXPECT_EQ(b->region_counts()[0], 1u);
}

TEST_F(BrowserOps, MastersEventsFetchAndDropAMasterFilterThatNoLongerHolds) {
  auto b = make();
  EXPECT_TRUE(b->masters_empty());
  auto& masters = b->masters();
  EXPECT_EQ(b->masters_book(), masters.book());
  // Nothing enabled and no Masters list: the event makes none.
  masters.save();
  masters.set_directory({});
  pump_for(10ms);
  EXPECT_FALSE(b->has_list(SourceTab::Masters));

  // An HTTP master on a closed loopback port fails at once.
  const auto id = masters.add_custom("Mine", "http://127.0.0.1:9/servers")->id;
  EXPECT_FALSE(b->masters_empty());
  // Adding a custom master is enough to bring the Masters list into being, although no code here
  // has asked for that list or shown it.
  ASSERT_TRUE(pump_until([&] { return b->has_list(SourceTab::Masters); }));
  auto& list = b->list(SourceTab::Masters);
  ASSERT_TRUE(pump_until([&] { return list.loaded() && !list.fetching(); }));
  ASSERT_TRUE(masters.status(id));
  EXPECT_EQ(masters.status(id)->short_text(), "error");
  EXPECT_EQ(masters.counts(), (std::pair<std::size_t, std::size_t>{0, 1}));

  b->set_master_filter(id);
  // The filter is in the list's own model as soon as the setter returns, so no pumping is needed.
  EXPECT_EQ(list.list().filter().master, id);
  masters.set_enabled(id, false);
  // The filter falls away in answer to a masters event that comes through the loop, so it is
  // awaited. Both the browser's value and the copy in the list have to go, or the list would go on
  // filtering by a master that is off.
  ASSERT_TRUE(pump_until([&] { return !b->master_filter(); }));
  EXPECT_FALSE(list.list().filter().master);
  EXPECT_TRUE(b->masters_empty());

  // A filter on an enabled directory master stays.
  state::masters::Directory directory;
  directory.masters.emplace_back();
  directory.masters.back().id = "dir";
  directory.masters.back().name = "Dir";
  directory.masters.back().udp = {"d:1"};
  masters.set_directory(directory);
  masters.set_enabled("dir", true);
  b->set_master_filter("dir");
  // These two changes leave the master dir enabled. The short pump gives their events time to
  // reach the browser, so a filter dropped by mistake would show in the last check.
  masters.set_region(std::nullopt);
  masters.set_enabled(id, true);
  pump_for(10ms);
  EXPECT_EQ(b->master_filter(), "dir");
}

TEST_F(BrowserOps, ARegionFilterReachesWorldwideMasters) {
  auto b = make();
  state::masters::Directory directory;
  directory.masters.emplace_back();
  directory.masters.back().id = "w";
  directory.masters.back().name = "World";
  directory.masters.back().udp = {"127.0.0.1:9"};
  // The master is filed under World, while the browser's filter below asks for Asia.
  directory.masters.back().regions = {Region::World};
  b->masters().set_directory(directory);
  b->masters().set_enabled("w", true);
  b->set_region(Region::Asia);
  // The book carries its own mutex, which is held while its specs are read.
  std::lock_guard lock(b->masters_book()->mutex);
  ASSERT_EQ(b->masters_book()->specs.size(), 1u);
  // The spec holds Asia's query code and not World's, so the chosen region is part of what the
  // master is asked, not just a filter over rows that have come in.
  EXPECT_EQ(b->masters_book()->specs[0].region, Region(Region::Asia).query_code());
}

TEST_F(BrowserOps, AMovedFocusKeptForTheDelayIsRecordedAsViewed) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"});
  auto b = make();
  auto& fav = b->list(SourceTab::Favorites);
  // The first focus of a list does not count.
  focus(fav, "source:127.0.0.1:1");
  // 30 ms is far beyond the 4 ms delay, so a view that was going to be recorded would be there by
  // now.
  pump_for(30ms);
  EXPECT_TRUE(recent(*b).empty());
  // A to B and back to A within the delay: only A.
  focus(fav, "source:127.0.0.1:2");
  focus(fav, "source:127.0.0.1:1");
  ASSERT_TRUE(pump_until([&] { return !recent(*b).empty(); }));
  // One record has arrived; the extra wait gives a wrong second one time to appear before the size
  // is checked.
  pump_for(20ms);
  auto seen = recent(*b);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "127.0.0.1:1");
  // A view sets the viewed time alone. The connected time stays empty until a connect is recorded.
  EXPECT_TRUE(seen[0].lastViewed);
  EXPECT_FALSE(seen[0].lastConnected);

  // The focus a list has when shown again does not count.
  b->set_active(SourceTab::Internet);
  b->set_active(SourceTab::Favorites);
  pump_for(20ms);
  EXPECT_EQ(recent(*b).size(), 1u);

  // With History shown, a pending view is dropped.
  focus(fav, "source:127.0.0.1:3");
  b->set_active(SourceTab::History);
  pump_for(20ms);
  EXPECT_EQ(recent(*b).size(), 1u);
}

TEST_F(BrowserOps, ConnectsGoToTheHistoryWhichReloadsWhenShown) {
  write_servers({"127.0.0.1:27015"});
  auto b = make();
  b->record_connect("127.0.0.9:27015");  // held by no list
  EXPECT_TRUE(recent(*b).empty());
  b->record_connect("127.0.0.1:27015");
  ASSERT_EQ(recent(*b).size(), 1u);
  EXPECT_EQ(recent(*b)[0].connections, 1u);
  EXPECT_FALSE(b->history_stale);  // no History list yet

  auto& history = b->list(SourceTab::History);
  // The History list now exists but is not the active one, so a connect marks it stale instead of
  // reloading it. Showing it clears the mark and loads the record.
  b->record_connect("127.0.0.1:27015");
  EXPECT_TRUE(b->history_stale);
  b->set_active(SourceTab::History);
  EXPECT_FALSE(b->history_stale);
  // Two connects to the same address give one entry, not two.
  ASSERT_TRUE(pump_until([&] { return history.list().entries().size() == 1u; }));

  const auto lists = b->administrable_lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], &b->list(SourceTab::Favorites));
  EXPECT_EQ(lists[1], &history);
  // Making the Internet list leaves the count at 2: the administrable lists are the favourites and
  // the history.
  b->list(SourceTab::Internet);
  EXPECT_EQ(b->administrable_lists().size(), 2u);

  b->clear_history();
  // The record is empty as soon as clear_history returns, while the rows of the list go later,
  // through the loop.
  EXPECT_TRUE(recent(*b).empty());
  ASSERT_TRUE(pump_until([&] { return history.list().entries().empty(); }));
  EXPECT_NE(dir.read("recent.json").find("\"servers\": []"), std::string::npos)
      << dir.read("recent.json");
}

TEST_F(BrowserOps, KeySaveAndRemovalNameTheMemoryStore) {
  auto b = make();
  // Checked first because the messages expected below name memory as the place of the key.
  ASSERT_TRUE(b->steam_key()->kept_in_memory());
  b->save_steam_key("abc");
  EXPECT_TRUE(b->key_busy());
  b->remove_steam_key();  // ignored while busy
  ASSERT_TRUE(pump_until([&] { return !b->key_busy(); }));
  // The second field marks an error: true for a refused key, false for the success messages below.
  // That this is the message of the save also shows that the removal made while busy had no
  // effect.
  EXPECT_EQ(b->key_message(),
            (KeyMessage{"invalid Steam Web API key: a key is 32 hexadecimal characters", true}));
  // A refused key leaves the status as it was and does not count as Missing.
  EXPECT_EQ(b->steam_key()->status(), sources::steam::KeyStatus::Unchecked);

  // A key of blanks is reported as not set, which differs from the message for a malformed one.
  b->save_steam_key("   ");
  ASSERT_TRUE(pump_until([&] { return !b->key_busy(); }));
  EXPECT_EQ(b->key_message(), (KeyMessage{"no Steam Web API key is set", true}));

  // Spaces and the line end around a pasted key are trimmed, so this is accepted as the 32
  // characters alone.
  b->save_steam_key(std::string("  ") + kKey + "\n");
  EXPECT_FALSE(b->key_message());  // a save clears the last message at once
  ASSERT_TRUE(pump_until([&] { return !b->key_busy(); }));
  EXPECT_EQ(b->key_message(), (KeyMessage{"Key kept in memory until the app quits", false}));
  EXPECT_EQ(b->steam_key()->status(), sources::steam::KeyStatus::Present);

  b->remove_steam_key();
  EXPECT_TRUE(b->key_message());  // the last message stays while removing
  ASSERT_TRUE(pump_until([&] { return !b->key_busy(); }));
  EXPECT_EQ(b->key_message(), (KeyMessage{"Key removed from memory", false}));
  EXPECT_EQ(b->steam_key()->status(), sources::steam::KeyStatus::Missing);
  // The key never reaches a file of the folder.
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(dir.read(file.path().filename().string()).find(kKey), std::string::npos);
  }
}

// Members are built before the constructor body runs, so server has its URL by the time the
// variable is set, and both are in place before a test body makes its Browser.
class BrowserListing : public BrowserOps {
 protected:
  BrowserListing() { ::setenv("QLM_STEAM_API_BASE", server.url("/").c_str(), 1); }
  ~BrowserListing() override { ::unsetenv("QLM_STEAM_API_BASE"); }

  // Waits for the save to end, because a listing check made without a key fails for its addresses.
  // A failed ASSERT leaves just this helper, and the calling test goes on with the failure
  // recorded.
  void save_key(Browser& b) {
    b.save_steam_key(kKey);
    ASSERT_TRUE(pump_until([&] { return !b.key_busy(); }));
  }

  fakes::HttpServer server;
};

TEST_F(BrowserListing, CountsListedAndUnlistedServers) {
  write_servers({"127.0.0.1:27015", "127.0.0.1:27016", "127.0.0.1:27017"});
  server.on_any([](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
    // The first server matches by its address. The second has 27020 in its address but 27016 as
    // its game port, so it stands for the favourite at 27016. Nothing in the answer matches 27017.
    return fakes::HttpReply::json(
        "{\"response\":{\"servers\":[{\"addr\":\"127.0.0.1:27015\",\"gameport\":27015},"
        "{\"addr\":\"127.0.0.1:27020\",\"gameport\":27016}]}}");
  });
  auto b = make();
  save_key(*b);
  int notified = 0;
  QObject::connect(b.get(), &Browser::changed, [&] { ++notified; });
  b->check_listing_favorites();
  EXPECT_TRUE(b->listing().running);
  EXPECT_EQ(b->listing().total, 3u);
  EXPECT_FALSE(b->listing().finished_at);
  EXPECT_EQ(notified, 1);
  b->check_listing({"127.0.0.2:1"});  // ignored while running
  EXPECT_EQ(b->listing().total, 3u);
  ASSERT_TRUE(pump_until([&] { return !b->listing().running; }));
  EXPECT_TRUE(b->listing().finished_at);
  // The counts are listed, unlisted and failed, in that order: 27015 and 27016 are listed, 27017
  // is not.
  EXPECT_EQ(b->listing().counts(), (state::browser::ListingCounts{2, 1, 0}));
  EXPECT_FALSE(b->listing().first_error());
  // The three favourites share one IP, and a single request covers them.
  EXPECT_EQ(server.requests().size(), 1u);

  // No addresses: the last results stay.
  b->check_listing({});
  EXPECT_EQ(b->listing().results.size(), 3u);
}

TEST_F(BrowserListing, Ipv6AndUnresolvableNamesFailOnTheirOwn) {
  server.on_any([](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
    return fakes::HttpReply::json("{\"response\":{\"servers\":[]}}");
  });
  auto b = make();
  save_key(*b);
  // One plain address, one IPv6 address, one name that cannot be resolved, and the first address
  // again.
  b->check_listing(
      {"127.0.0.1:27015", "[::1]:27015", "unresolvable.invalid:27015", "127.0.0.1:27015"});
  ASSERT_TRUE(pump_until([&] { return !b->listing().running; }));
  const auto& listing = b->listing();
  // The total counts the addresses as given, repeat included, but the results are keyed by
  // address, so four addresses leave three results. One is unlisted and two failed.
  EXPECT_EQ(listing.total, 4u);
  EXPECT_EQ(listing.results.size(), 3u);
  EXPECT_EQ(listing.counts(), (state::browser::ListingCounts{0, 1, 2}));
  EXPECT_EQ(listing.results.at("[::1]:27015").text, "IPv6 servers are not on Steam's list");
  // rfind with position 0 tests for a prefix. The text after it is left open, as it comes from the
  // resolver.
  EXPECT_EQ(listing.results.at("unresolvable.invalid:27015").text.rfind("could not resolve: ", 0),
            0u);
  EXPECT_EQ(listing.first_error(), "IPv6 servers are not on Steam's list");
}

TEST_F(BrowserListing, WithoutAKeyEveryAddressFailsAndNothingIsAsked) {
  auto b = make();
  b->check_listing({"127.0.0.1:27015", "127.0.0.1:27016"});
  ASSERT_TRUE(pump_until([&] { return !b->listing().running; }));
  EXPECT_EQ(b->listing().counts(), (state::browser::ListingCounts{0, 0, 2}));
  ASSERT_TRUE(b->listing().first_error());
  EXPECT_NE(b->listing().first_error()->find("memory"), std::string::npos)
      << *b->listing().first_error();
  // The missing key is noticed before a request goes out, so the server sees none.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace

namespace {

TEST_F(BrowserListing, ASavedKeyFetchesTheShownInternetListAgain) {
  server.on_any([](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
    return fakes::HttpReply::json("{\"response\":{\"servers\":[]}}");
  });
  auto b = make();
  b->set_active(SourceTab::Internet);
  auto& internet = b->list(SourceTab::Internet);
  ASSERT_TRUE(pump_until([&] { return internet.loaded() && !internet.fetching(); }));
  EXPECT_TRUE(server.requests().empty());  // no key yet: nothing asked
  // Saving the key is the sole trigger here: the test calls neither refresh nor set_active again,
  // yet a request has to arrive.
  save_key(*b);
  ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
  EXPECT_NE(server.requests()[0].target.find("GetServerList"), std::string::npos);
}

TEST_F(BrowserListing, ABrowserReleasedDuringACheckStopsBeforeTheNextRequest) {
  server.on_any([](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
    auto reply = fakes::HttpReply::json("{\"response\":{\"servers\":[]}}");
    // The delay keeps the first request unanswered while the browser is released below.
    reply.delay = 200ms;
    return reply;
  });
  auto b = make();
  save_key(*b);
  // Three different IPs, so one request does not cover them all and the check would have to go on
  // after the first answer.
  b->check_listing({"127.0.0.1:1", "127.0.0.2:1", "127.0.0.3:1"});
  ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
  b.reset();
  // 400 ms is twice the delay of the answer, long enough for a second request to show up if the
  // check went on.
  pump_for(400ms);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BrowserOps, AConnectWithHistoryShownReloadsItAtOnce) {
  write_servers({"127.0.0.1:27015"});
  auto b = make(SourceTab::History);
  auto& history = b->list(SourceTab::History);
  // The first load has to end before the connect, so that the entry seen below comes from the
  // reload.
  ASSERT_TRUE(pump_until([&] { return history.loaded(); }));
  b->record_connect("127.0.0.1:27015");
  // With History shown the list is reloaded directly, so it is not marked stale as it is when
  // another list is active.
  EXPECT_FALSE(b->history_stale);
  ASSERT_TRUE(pump_until([&] { return history.list().entries().size() == 1u; }));
}

}  // namespace

/*
 * Checks the functions that work out the strip's texts, row contents and menu items from plain
 * values, without building a widget or a browser. Most tests are tables or a sequence of small
 * changes to one input. The longer tables print a case's name or number on failure, since a loop
 * would otherwise not tell which case broke. The status line and row tables also fix which rule
 * wins when several apply, so a change of order in those functions shows up here.
 */
#include <gtest/gtest.h>

#include "panels/source_strip/filter_row.h"
#include "panels/source_strip/menus.h"
#include "panels/source_strip/texts.h"

namespace {

using namespace panels::source_strip;
using sources::steam::Listing;

TEST(StripTexts, ThousandsAndMastersPhrase) {
  // The values sit at the edges of the grouping: 999 needs no comma and 1000 does, 100,000 must
  // not start with one, and the last is the largest 64-bit number.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1204, "1,204"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(thousands(n), text) << n;
  EXPECT_EQ(masters_phrase(1), "1 master");
  // Only one takes the singular; zero is a plural.
  EXPECT_EQ(masters_phrase(0), "0 masters");
  EXPECT_EQ(masters_phrase(1204), "1,204 masters");
}

TEST(StripTexts, RegionOptionsCountOnlyRegionsWithServers) {
  std::array<std::uint64_t, 8> counts{};
  counts[0] = 12;
  // Region i appears at option i + 1, so index 3 shows up at options[4]. Eight regions and "All
  // regions" make nine options.
  counts[3] = 1234;
  const QStringList options = region_options(counts);
  ASSERT_EQ(options.size(), 9);
  EXPECT_EQ(options[0], "All regions");
  EXPECT_EQ(options[1], "US East (12)");
  EXPECT_EQ(options[2], "US West");
  EXPECT_EQ(options[4], "Europe (1,234)");
  EXPECT_EQ(options[8], "Africa");
}

TEST(StripTexts, ListCountBadges) {
  struct Case {
    bool favorites, loaded, error;
    std::uint64_t servers;
    // Empty means that no badge is shown, while 0 is a real count for a list known to hold
    // nothing.
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {true, false, false, 0, 0},    // the favourites always count
      {false, true, false, 0, 0},    // loaded and empty: 0
      {false, false, false, 0, {}},  // first fetch running
      {false, true, true, 0, {}},    // failed and empty
      {false, true, true, 7, 7},     // failed but still holding servers
      {false, false, false, 1234567, 1234567},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_count(c.favorites, c.loaded, c.error, c.servers), c.count) << c.servers;
  }
}

// Gives an input that is loaded and holds servers, so that a case gets past the rules that blank
// the line. The Steam game is set for each source, though only the internet line shows it.
StatusInput with(SourceTab source, std::uint64_t servers = 10) {
  StatusInput in;
  in.source = source;
  in.servers = servers;
  in.loaded = true;
  in.steam_game = "Counter-Strike 2";
  return in;
}

TEST(StripTexts, StatusLineRulesInOrder) {
  struct Case {
    const char* name;
    StatusInput in;
    StatusText out;
  };
  std::vector<Case> cases;
  // Takes the input by value, so a block can go on changing its own copy after a case was added
  // without altering that case.
  auto add = [&](const char* name, StatusInput in, StatusText out) {
    cases.push_back({name, std::move(in), std::move(out)});
  };
  {
    // Without servers the line stays empty, even with a key operation and a fetch under way.
    auto in = with(SourceTab::Internet, 0);
    in.key_busy = true;
    in.fetching = true;
    add("no servers: nothing", in, {});
  }
  {
    auto in = with(SourceTab::Internet);
    in.key_busy = true;
    in.notice = StatusText{"bad", true};
    add("keychain first", in, {"Talking to the keychain…", false});
    // key_busy is still set. A key held in memory skips the keychain text, and the error notice,
    // next in order, comes through.
    in.key_in_memory = true;
    add("a key kept in memory does not talk to the keychain", in, {"bad", true});
  }
  {
    auto in = with(SourceTab::Internet);
    in.notice = StatusText{"invalid Steam Web API key", true};
    // An error notice beats the loading text, so the reason for a refused key is not hidden by a
    // fetch.
    in.fetching = true;
    add("error notice before loading", in, {"invalid Steam Web API key", true});
  }
  {
    auto in = with(SourceTab::Favorites);
    in.key_busy = true;
    in.notice = StatusText{"bad", true};
    add("key and notice only on the internet tab", in, {});
  }
  {
    auto in = with(SourceTab::Internet);
    in.fetching = true;
    // The old error is still set while a new fetch runs; the line speaks of the running fetch.
    in.list_error = "HTTP 500";
    add("loading before the list error", in, {"Loading list…", false});
  }
  {
    auto in = with(SourceTab::Masters);
    in.list_error = "timed out";
    add("list error", in, {"timed out", true});
  }
  {
    auto in = with(SourceTab::Favorites);
    in.listing.running = true;
    in.listing.checked = 3;
    in.listing.total = 12;
    add("check running", in, {"Checking Steam listing… 3/12", false});
  }
  {
    auto in = with(SourceTab::Favorites);
    in.listing.has_result = true;
    in.listing.listed = 5;
    in.listing.not_listed = 2;
    in.listing.not_checked = 1;
    add("check counts", in, {"On Steam: 5 listed, 2 not listed, 1 not checked", false});
    // The part for unchecked servers is left out at zero. The 1500 below is written without a
    // comma, unlike the counts in the menus and selects.
    in.listing.not_checked = 0;
    in.listing.listed = 1500;
    add("plain numbers", in, {"On Steam: 1500 listed, 2 not listed", false});
  }
  {
    auto in = with(SourceTab::Favorites);
    in.listing.has_result = true;
    // Nothing came out as listed or not listed, so the whole check counts as failed and the line
    // is an error, with a fixed text when no reason is known.
    in.listing.not_checked = 4;
    in.listing.first_error = "Steam refused the key (HTTP 403)";
    add("all failed: first error", in, {"Steam refused the key (HTTP 403)", true});
    in.listing.first_error.reset();
    add("all failed, no text", in, {"Check listing failed", true});
  }
  add("favourites without a check", with(SourceTab::Favorites), {});
  {
    auto in = with(SourceTab::Internet);
    add("game name", in, {"Counter-Strike 2", false});
    // The remaining parts are joined with a dot in a fixed order: game, limit, pinging.
    in.limit_reached = true;
    in.round = true;
    add("limit then pinging", in, {"Counter-Strike 2 · Steam's limit reached · pinging…", false});
    // A notice that is not an error goes in front of the other parts; an error notice replaces
    // them, as in the cases above.
    in.notice = StatusText{"Added 2 · 0 already in favorites", false};
    in.limit_reached = false;
    add("notice first", in,
        {"Added 2 · 0 already in favorites · Counter-Strike 2 · pinging…", false});
    // The notice and the running round are still set, yet a list that has not loaded shows none of
    // it.
    in.loaded = false;
    add("not loaded yet", in, {});
  }
  {
    auto in = with(SourceTab::Masters);
    in.masters_loading = 3;
    in.masters_failed = 1;
    add("masters loading and failed", in, {"loading 3 masters … · 1 master failed", false});
    // With no master still loading, the failure stands alone and the line turns into an error.
    // While others were loading it was plain information.
    in.masters_loading = 0;
    add("masters failed only", in, {"1 master failed", true});
    in.masters_failed = 0;
    in.round = true;
    add("masters pinging", in, {"pinging…", false});
  }
  {
    auto in = with(SourceTab::History);
    // The round and the notice would both show on the internet tab; history ignores them.
    in.round = true;
    in.notice = StatusText{"Added 1 · 0 already in favorites", false};
    add("history says nothing", in, {});
  }
  for (const auto& c : cases) EXPECT_EQ(status_line(c.in), c.out) << c.name;
}

TEST(StripRow, CompositionPerSourceAndState) {
  using E = Element;
  struct Case {
    const char* name;
    RowState state;
    std::vector<Element> elements;
  };
  // Gives the default state for a source, so that each case sets only the flags it is about.
  auto st = [](SourceTab s) {
    RowState r;
    r.source = s;
    return r;
  };
  std::vector<Case> cases;
  cases.push_back({"internet",
                   st(SourceTab::Internet),
                   {E::SteamGameSelect, E::MapInput, E::RegionSelect, E::CountrySelect,
                    E::FiltersMenu, E::KeyMenu}});
  auto missing = st(SourceTab::Internet);
  missing.key_missing = true;
  cases.push_back(
      {"no key stored",
       missing,
       {E::SteamGameSelect, E::MapInput, E::RegionSelect, E::CountrySelect, E::FiltersMenu}});
  auto form = st(SourceTab::Internet);
  form.key_form_open = true;
  cases.push_back({"form", form, {E::KeyInput, E::KeySave, E::KeyCancel, E::KeyGet}});
  // Both flags are set at once, and the question replaces the form instead of joining it.
  auto both = form;
  both.key_remove_confirm = true;
  cases.push_back({"question wins", both, {E::RemoveQuestion, E::RemoveYes, E::RemoveNo}});
  auto masters = st(SourceTab::Masters);
  cases.push_back({"masters",
                   masters,
                   {E::GameSelect, E::MapInput, E::RegionSelect, E::CountrySelect, E::MasterMenu,
                    E::FiltersMenu, E::MastersManage}});
  // With no master enabled there is nothing to filter, so the row is empty down to the manage
  // button.
  masters.masters_empty = true;
  cases.push_back({"no master enabled", masters, {}});
  auto fav = st(SourceTab::Favorites);
  fav.key_form_open = true;  // the form belongs to the internet tab only
  cases.push_back(
      {"favourites", fav, {E::GameSelect, E::RegionSelect, E::CountrySelect, E::CheckListing}});
  fav.listing_finished = true;
  cases.push_back(
      {"after a check",
       fav,
       {E::GameSelect, E::RegionSelect, E::CountrySelect, E::ListingMenu, E::CheckListing}});
  // listing_finished stays set from the case before: a running check hides the earlier results
  // until it ends.
  fav.listing_running = true;
  cases.push_back(
      {"while checking", fav, {E::GameSelect, E::RegionSelect, E::CountrySelect, E::CheckListing}});
  cases.push_back({"history",
                   st(SourceTab::History),
                   {E::GameSelect, E::RegionSelect, E::CountrySelect, E::ClearHistory}});
  for (const auto& c : cases) EXPECT_EQ(row_elements(c.state), c.elements) << c.name;
}

TEST(StripMenus, FiltersCountLabelAndMarks) {
  model::list::ListFilter filter;
  filter.hide_full = true;
  filter.hide_passworded = true;
  // Two switches and the ping limit make three. The limit counts once whatever its value, as the
  // 75 below shows.
  EXPECT_EQ(filters_count(filter, 100), 3u);
  EXPECT_EQ(filters_label(3), "Filters · 3");
  EXPECT_EQ(filters_label(0), "Filters");
  EXPECT_EQ(filters_count({}, 75), 1u);  // an odd limit still counts

  const auto items = filters_items(
      filter, 100, [](ListFlag, bool) {}, [](auto) {});
  // Four switches come first, then the separator at 4, then five ping items at 5 to 9.
  ASSERT_EQ(items.size(), 10u);
  using kit::menu::Check;
  // Marks at 0 and 2 are the two switches set above, and 7 is the limit of 100. The separator has
  // no check state at all, which is not the same as unchecked.
  const Check marks[] = {Check::Checked,   Check::Unchecked, Check::Checked,   Check::Unchecked,
                         Check::Absent,    Check::Unchecked, Check::Unchecked, Check::Checked,
                         Check::Unchecked, Check::Unchecked};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].checked, marks[i]) << i;
  EXPECT_EQ(items[4].kind, kit::menu::MenuItem::Kind::Separator);
  EXPECT_EQ(items[7].label, "Ping under 100 ms");

  // No item offers 75, so no ping item may be marked, even though the label still counts the
  // limit.
  const auto odd = filters_items(
      {}, 75, [](ListFlag, bool) {}, [](auto) {});
  for (std::size_t i = 5; i < 10; ++i) EXPECT_EQ(odd[i].checked, Check::Unchecked) << i;
}

TEST(StripMenus, MasterLabelAndItemsLookOnlyAtEnabledRows) {
  const std::vector<MasterRow> rows = {{"valve", "Valve", true, "1,204"},
                                       {"off", "Switched off", false, std::nullopt},
                                       {"custom:a", "Mine", true, std::nullopt}};
  EXPECT_EQ(master_label(rows, std::string("custom:a")), "Master: Mine");
  // A filter left on a master that has since been switched off falls back to the general label.
  EXPECT_EQ(master_label(rows, std::string("off")), "All masters");
  EXPECT_EQ(master_label(rows, std::nullopt), "All masters");

  auto items = master_items(
      rows, std::string("off"), [](auto) {}, [] {});
  // The switched-off row gets no item, so Valve and Mine sit side by side at 2 and 3.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].label, "All masters");
  EXPECT_EQ(items[2].label, "Valve");
  // The server count uses the item's shortcut text; a master without a count leaves it unset.
  EXPECT_EQ(items[2].shortcut, QString("1,204"));
  EXPECT_EQ(items[3].label, "Mine");
  EXPECT_FALSE(items[3].shortcut);
  EXPECT_EQ(items[5].label, "Manage master servers…");
  EXPECT_EQ(items[5].checked, kit::menu::Check::Absent);
  // The filter names a switched-off master, so nothing is marked, not even "All masters", although
  // the button's label reads that way.
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(items[i].checked, kit::menu::Check::Unchecked);
}

TEST(StripMenus, ListingItemsSortedCappedAndLabelled) {
  std::vector<std::pair<std::string, Listing>> results;
  for (int i = 0; i < 45; ++i) {
    // The last parts run from 10 to 54. Together with the failed and the unlisted server added
    // below, 47 results qualify for the menu.
    results.emplace_back("203.0.113." + std::to_string(i + 10) + ":27015", Listing::not_listed());
  }
  results.emplace_back("192.0.2.1:27015", Listing::listed());
  results.emplace_back("198.51.100.9:27015", Listing::failed("timed out"));
  results.emplace_back("198.51.100.10:27015", Listing::not_listed());
  const auto items = listing_menu(results, [](const std::string&) {});
  // The menu stops at 40 items. The servers added last still come first, so the list is sorted
  // before it is cut, and the listed server is left out.
  ASSERT_EQ(items.size(), 40u);
  // The order is that of text, not of numbers: 100.10 comes before 100.9 because "1" sorts before
  // "9".
  EXPECT_EQ(items[0].label, "198.51.100.10:27015");
  EXPECT_EQ(items[1].label, "198.51.100.9:27015  (not checked)");
  EXPECT_EQ(items[2].label, "203.0.113.10:27015");
  EXPECT_EQ(items[0].checked, kit::menu::Check::Absent);

  // With nothing left to offer, the menu holds one disabled line in place of an empty list.
  const auto none = listing_menu({{"192.0.2.1:27015", Listing::listed()}}, [](auto&) {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].label, "Every server is listed");
  EXPECT_TRUE(none[0].disabled);
}

TEST(StripMenus, KeyMenuNamesTheKeyPageHost) {
  const auto items = key_items([] {}, [] {}, [] {});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Replace key…");
  EXPECT_EQ(items[1].label, "Remove key…");
  // The label names the host so that the user knows where the entry leads before choosing it.
  EXPECT_EQ(items[3].label, "Get a key on steamcommunity.com");
  EXPECT_EQ(key_page_url().scheme(), "https");
  EXPECT_EQ(key_page_url().path(), "/dev/apikey");
}

}  // namespace

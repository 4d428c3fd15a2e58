/*
 * Checks which message an empty list gets, and the texts that name its active filters. classify()
 * works on plain facts, so each case is a value built by the helpers below and needs no window,
 * network or event loop. It gives nothing when rows are visible and otherwise one kind, which may
 * carry a count, an error text, an HTTP status or the filter texts.
 */
#include "panels/list_empty/classify.h"

#include <gtest/gtest.h>

#include "panels/list_empty/active_filters.h"

namespace {

using namespace panels::list_empty;
using Opt = std::optional<EmptyKind>;

ListFacts facts(SourceTab source, std::uint64_t entries, std::uint64_t visible) {
  ListFacts f;
  f.source = source;
  f.entries = entries;
  f.visible = visible;
  return f;
}

// Visible is fixed at 0, so each result depends on the key, the fetch and the error; a case with
// visible rows sets that afterwards.
ListFacts internet(std::uint64_t entries, KeyStatus key, bool loading = false,
                   std::optional<std::string> error = {}, bool rate_limited = false) {
  ListFacts f = facts(SourceTab::Internet, entries, 0);
  f.key_state = key;
  f.loading = loading;
  f.error = std::move(error);
  f.rate_limited = rate_limited;
  return f;
}

TEST(Classify, CasesInTheirPrecedence) {
  const std::string e401 = "Steam rejected the Web API key (HTTP 401). Check it.";
  const std::string e403 = "Steam rejected the Web API key (HTTP 403). Check it.";
  ListFacts masters2 = facts(SourceTab::Masters, 0, 0);
  // The later copies keep these errors on purpose: loading and a list error have to win over them,
  // and masters1 drops one to change the count.
  masters2.master_errors = {"Valve: timed out", "Other: refused"};
  ListFacts masters1 = masters2;
  masters1.master_errors.pop_back();
  ListFacts masters_loading = masters2;
  masters_loading.loading = true;
  ListFacts fav_error = facts(SourceTab::Favorites, 0, 0);
  fav_error.error = "disk full";
  ListFacts masters_error = masters2;
  masters_error.error = "lookup failed";
  ListFacts history_loading = facts(SourceTab::History, 7, 0);
  history_loading.loading = true;
  ListFacts filtered = facts(SourceTab::Favorites, 3, 0);
  filtered.filter.text = "dust";
  filtered.filter.max_ping = 50;
  // One visible row along with a missing key and an error: the row must win over both.
  ListFacts visible_error = internet(0, KeyStatus::Missing, false, "x");
  visible_error.visible = 1;

  struct Case {
    const char* name;
    ListFacts in;
    Opt out;
  };
  // Neighbouring rows set two causes against each other. For Internet, visible rows come first, a
  // running fetch beats a missing key, and a rejected key beats the rate limit. A rejected key
  // counts only while the list is empty: with 9 servers still listed the result is NoMatch.
  // MastersFailed carries the first error and the number of errors, so two failures give "Valve:
  // timed out" and 2.
  const Case cases[] = {
      {"visible rows", facts(SourceTab::Internet, 5, 1), std::nullopt},
      {"visible rows beat a missing key and an error", visible_error, std::nullopt},
      {"no key, not loading", internet(0, KeyStatus::Missing), kind::SteamKeyMissing{}},
      {"no key, fetch under way", internet(0, KeyStatus::Missing, true), kind::Loading{0}},
      {"no key beats old filtered-out servers", internet(40, KeyStatus::Missing),
       kind::SteamKeyMissing{}},
      {"loading with servers so far", internet(1234, KeyStatus::Present, true),
       kind::Loading{1234}},
      {"rejected 401", internet(0, KeyStatus::Rejected, false, e401), kind::SteamKeyRejected{401}},
      {"rejected beats rate limit", internet(0, KeyStatus::Rejected, false, e403, true),
       kind::SteamKeyRejected{403}},
      {"rejected without a status", internet(0, KeyStatus::Rejected, false, "refused"),
       kind::SteamKeyRejected{}},
      {"rejected with servers still listed", internet(9, KeyStatus::Rejected, false, e401),
       kind::NoMatch{}},
      {"rate limited", internet(0, KeyStatus::Present, false, "429", true), kind::RateLimited{}},
      {"other error", internet(0, KeyStatus::Present, false, "Steam: timed out"),
       kind::Failed{"Steam: timed out"}},
      {"internet empty", internet(0, KeyStatus::Present), kind::NothingListed{}},
      {"internet filtered", internet(3, KeyStatus::Present), kind::NoMatch{}},
      {"favorites empty", facts(SourceTab::Favorites, 0, 0), kind::NoFavorites{}},
      {"favorites error", fav_error, kind::Failed{"disk full"}},
      {"favorites hidden", facts(SourceTab::Favorites, 2, 0), kind::NoMatch{}},
      {"history loading", history_loading, kind::Loading{7}},
      {"history empty", facts(SourceTab::History, 0, 0), kind::NoHistory{}},
      {"masters, two failed", masters2, kind::MastersFailed{"Valve: timed out", 2}},
      {"masters, one failed", masters1, kind::MastersFailed{"Valve: timed out", 1}},
      {"masters loading first", masters_loading, kind::Loading{0}},
      {"masters list error first", masters_error, kind::Failed{"lookup failed"}},
      {"masters empty", facts(SourceTab::Masters, 0, 0), kind::NothingListed{}},
      {"query and filters", filtered, kind::NoMatch{"dust", {"Ping under 50 ms"}}},
  };
  for (const auto& c : cases) {
    // The name goes into the failure message, as the loop gives each case the same source line.
    EXPECT_EQ(classify(c.in), c.out) << c.name;
  }
}

TEST(Classify, RejectedStatusComesFromTheErrorText) {
  EXPECT_EQ(rejected_status("Steam rejected the Web API key (HTTP 401)."), 401);
  EXPECT_EQ(rejected_status("(HTTP 403); check it"), 403);
  // A status number in the text isn't enough by itself; this form gives no value, just as an empty
  // text does.
  EXPECT_EQ(rejected_status("HTTP 429"), std::nullopt);
  EXPECT_EQ(rejected_status(""), std::nullopt);
}

TEST(ActiveFilters, EveryFilterInOrderAndNoneWhenClear) {
  EXPECT_TRUE(active_filters({}).empty());
  model::list::ListFilter all;
  // The text and the master below are set but have no entry in the expected list. The text travels
  // separately: in the case above NoMatch holds "dust" next to the ping filter.
  all.text = "query is not a filter text";
  all.hide_offline = true;
  all.group = model::list::GroupFilter::named("Clan");
  all.app_id = 730;
  all.region = 3;
  // The country code comes out in capitals, while the map name keeps its own spelling.
  all.country = "de";
  all.map = "de_Dust2";
  all.max_ping = 80;
  all.hide_full = all.hide_empty = all.hide_passworded = all.secure_only = true;
  all.master = "valve";
  const std::vector<std::string> want = {
      "Hide Offline",     "Group Clan", "Game Counter-Strike 2",
      "Region Europe",    "Country DE", "Map \u201cde_Dust2\u201d",
      "Ping under 80 ms", "Not full",   "Not empty",
      "No password",      "VAC only"};
  EXPECT_EQ(active_filters(all), want);
  // Replaces a named group, a known game and a region, to reach the other wordings. An app id
  // without a known name falls back to its number, "App 999".
  all.group = model::list::GroupFilter::ungrouped();
  all.app_id = 999;
  all.region = 8;
  auto texts = active_filters(all);
  // "Hide Offline" is still entry 0, so the group is at 1, the game at 2 and the region at 3.
  EXPECT_EQ(texts[1], "No group");
  EXPECT_EQ(texts[2], "Game App 999");
  EXPECT_EQ(texts[3], "Region Worldwide");
}

TEST(ActiveFilters, RegionNames) {
  const char* names[] = {"US East",   "US West",     "South America", "Europe",   "Asia",
                         "Australia", "Middle East", "Africa",        "Worldwide"};
  // The position in the array is the region code, so the order matters: 3 is Europe and 8 the
  // last, Worldwide.
  for (std::uint8_t code = 0; code < 9; ++code) EXPECT_EQ(region_name(code), names[code]);
}

}  // namespace

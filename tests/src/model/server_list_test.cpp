/*
 * Tests the list that joins entries, live states, countries and rows by position and shows them
 * through a sorted and filtered view. visible() holds positions in the entries, while ids find an
 * entry again after positions shift. Adding, removing, answering, sorting and filtering each have
 * to keep rows, counts and selection in step. The later tests compare the quick ways of updating
 * the view, in batches or in small steps, with a view worked out in full.
 */
#include <gtest/gtest.h>

#include <functional>

#include "demo/demo.h"
#include "helpers.h"
#include "model/list/chunks.h"
#include "model/list/server_list.h"
#include "support/selection_for_tests.h"

namespace {

using namespace model_test;
using model::list::IdResult;
using model::list::ServerList;
using model::list::SortKey;
using model::server::Entry;

const model::list::CountryLookup kLookup;
using Ids = std::vector<std::size_t>;

std::vector<Entry> entries(std::initializer_list<const char*> addresses) {
  std::vector<Entry> out;
  for (const char* a : addresses) out.push_back(entry(a));
  return out;
}

Entry demo(const char* address) {
  Entry e = entry(address);
  e.demo = true;
  return e;
}

// entry() uses the Source engine by default, and an id is that engine's prefix followed by the
// address.
std::string id(const char* address) {
  return "source:" + std::string(address);
}

std::vector<std::string> addresses(const ServerList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.entries()) out.push_back(e.address);
  return out;
}

TEST(ServerList, EmptyPartsGiveAnEmptyView) {
  auto list = ServerList::from_parts({}, {}, {}, false, SortKey::Index, kLookup);
  EXPECT_TRUE(list.visible().empty());
  EXPECT_FALSE(list.selection().focus());
  EXPECT_EQ(list.stats(), model::list::ListStats{});
  EXPECT_TRUE(list.selected_indices().empty());
}

// A large list builds its rows on several threads; every text and key must be the one the
// row gets when built alone, at its own position.
TEST(ServerList, LargeListRowsEqualRowsBuiltOneByOne) {
  constexpr std::uint32_t kRows = 6000;
  // Below this size the rows would not be built on several threads, and the comparison would prove
  // nothing about that.
  ASSERT_GE(kRows, model::list::kParallelFrom);
  std::vector<Entry> in{entry("127.0.0.1:27015")};
  std::vector<model::server::Live> live(1);
  std::vector<std::optional<std::string>> countries{std::string("de")};
  demo::append_rows(kRows, in, live, countries);
  // from_parts takes the vectors by move, so what is compared later has to be copied first. The
  // live states need no copy, as the expected rows are built from them before the move.
  const auto expected_entries = in;
  const auto expected_countries = countries;
  std::vector<model::list::Row> expected;
  // Row numbers start at 1, so the row at position i shows i + 1.
  for (std::size_t i = 0; i < in.size(); ++i)
    expected.push_back(model::list::row_text(i + 1, in[i], live[i], countries[i], kLookup));

  auto list = ServerList::from_parts(std::move(in), std::move(live), std::move(countries), true,
                                     SortKey::Players, kLookup);
  ASSERT_EQ(list.rows().size(), kRows + 1);
  ASSERT_EQ(list.entries(), expected_entries);
  ASSERT_EQ(list.countries(), expected_countries);
  EXPECT_EQ(list.stats().demo, kRows);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // rows() stays in the order of the entries although the list sorts by players; sorting affects
    // visible() alone.
    const auto& got = list.rows()[i];
    const auto& want = expected[i];
    for (int p = 0; p < model::list::Row::kPartCount; ++p) {
      const auto part = static_cast<model::list::Row::Part>(p);
      ASSERT_EQ(got.part(part), want.part(part)) << i << " part " << p;
    }
    ASSERT_EQ(got.players, want.players) << i;
    ASSERT_EQ(got.max_players, want.max_players) << i;
    ASSERT_EQ(got.ping_ms, want.ping_ms) << i;
    ASSERT_EQ(got.endpoint, want.endpoint) << i;
    ASSERT_EQ(got.answered, want.answered) << i;
    ASSERT_EQ(got.offline, want.offline) << i;
    ASSERT_EQ(got.has_country, want.has_country) << i;
  }
  // A spot check in the middle that the id lookup agrees with the positions after the build.
  ASSERT_EQ(list.position_of(expected_entries[4321].id), 4321u);
  EXPECT_EQ(list.visible().size(), kRows + 1);
}

TEST(ServerList, NewListFocusesAndSelectsTheFirstVisibleRow) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  EXPECT_EQ(list.visible(), (Ids{0, 1}));
  EXPECT_EQ(list.selection().focus(), 0u);
  EXPECT_EQ(list.selected_indices(), Ids{0});
  EXPECT_EQ(list.rows()[1].index_cell(), "2");
  EXPECT_EQ(list.position_of(id("b:1")), 1u);
}

TEST(ServerList, AddSkipsKnownAndRepeatedIdsAndStaysBeforeDemoRows) {
  std::vector<Entry> start = entries({"a:1"});
  start.push_back(demo("d1:1"));
  start.push_back(demo("d2:1"));
  ServerList list(std::move(start), false, SortKey::Index, kLookup);
  list.select_id(id("d2:1"));
  // The argument is a position in the view. Here it is entry 1, d1, which joins d2 in the
  // selection and takes the focus.
  list.extend_selection(1, model::selection::Selection::kToggle);  // d1 too

  auto added = list.add(entries({"a:1", "b:1", "c:1", "b:1"}), kLookup);
  // The returned ids are those really added: a:1 was known, and the second b:1 repeats one from
  // the same call.
  EXPECT_EQ(added, (std::vector<std::string>{id("b:1"), id("c:1")}));
  EXPECT_EQ(addresses(list), (std::vector<std::string>{"a:1", "b:1", "c:1", "d1:1", "d2:1"}));
  // The two new rows go in before the demo rows and push d1 from 1 to 3 and d2 from 2 to 4.
  // Selection and focus have to move along with them.
  EXPECT_EQ(list.selected_indices(), (Ids{3, 4}));
  EXPECT_EQ(list.selection().focus(), 3u);
  EXPECT_EQ(list.position_of(id("d2:1")), 4u);
  EXPECT_TRUE(list.add(entries({"c:1"}), kLookup).empty());
}

// The entries a file keeps are a prefix of the list that holds every entry but demo rows,
// through each change of the entries.
TEST(ServerList, KeptEntriesHoldEveryEntryButDemoRows) {
  const auto check = [](const ServerList& list) {
    const auto kept = list.kept_entries();
    const auto real = [](const Entry& e) { return !e.demo; };
    // The kept entries are a view into the list's own storage, not a copy, so both must start at
    // the same address.
    EXPECT_EQ(kept.data(), list.entries().data());
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), real),
              std::count_if(list.entries().begin(), list.entries().end(), real));
    // The prefix ends at the last entry that is no demo row; a demo row at its end would be
    // written for nothing.
    EXPECT_TRUE(kept.empty() || real(kept.back()));
  };
  std::vector<Entry> start{demo("d1:1"), demo("d2:1")};
  ServerList list(std::move(start), false, SortKey::Index, kLookup);
  check(list);
  EXPECT_TRUE(list.kept_entries().empty());
  list.add(entries({"a:1", "b:1"}), kLookup);
  check(list);
  EXPECT_EQ(list.kept_entries().size(), 2u);
  // Replacing keeps the given order, so the demo row d1 sits between two real ones. The prefix
  // must reach e:1 and therefore holds three entries, d1 among them.
  std::vector<Entry> mixed{entry("c:1"), demo("d1:1"), entry("e:1"), demo("d3:1")};
  list.replace(std::move(mixed), kLookup);
  check(list);
  EXPECT_EQ(list.kept_entries().size(), 3u);
  const std::string gone[] = {id("e:1")};
  // With e:1 gone the last real entry is c:1, so the prefix shrinks from three to one and d1 drops
  // out of it.
  list.remove_many(gone, kLookup);
  check(list);
  EXPECT_EQ(list.kept_entries().size(), 1u);
  model::list::ListFilter none;
  none.text = "nothing shows";
  list.set_filter(none);
  check(list);
  // A copied list must hand out its own storage, not that of the list it came from.
  auto copy = list;
  check(copy);
}

TEST(ServerList, ApplyTouchesOnlyKnownRows) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  const model::list::Row before = list.rows()[1];
  // A result can arrive for a row that has been removed meanwhile; it is skipped and not counted.
  std::vector<IdResult> unknown = {{id("zz:1"), ok(info("x", "m", 1, 2), 5)}};
  EXPECT_EQ(list.apply(unknown, 9, kLookup), 0u);

  std::vector<IdResult> batch = {{id("a:1"), ok(info("Alpha", "de_dust2", 3, 10), 40)},
                                 {id("zz:1"), fail()}};
  // Two results went in, but one has an unknown id, so the count of changed rows is 1.
  EXPECT_EQ(list.apply(batch, 9, kLookup), 1u);
  EXPECT_EQ(list.rows()[0].name_cell(), "Alpha");
  EXPECT_EQ(list.rows()[0].players_cell(), "3 (0)/10");
  EXPECT_EQ(list.rows()[1].search(), before.search());
  EXPECT_EQ(list.rows()[1].map_cell(), before.map_cell());
  EXPECT_EQ(list.stats().answered, 1u);
  EXPECT_EQ(list.stats().players, 3u);
  EXPECT_EQ(list.stats().slots, 10u);
  // The time given to apply() is stored with the answer.
  EXPECT_EQ(std::get<model::server::Answered>(list.live()[0].status).at, 9u);
}

// Readers that scan every entry on each change skip the scan while the version stays.
TEST(ServerList, EntriesVersionMovesWithEntriesAndCountriesOnly) {
  struct Step {
    const char* what;
    std::function<void(ServerList&)> run;
    bool moves;
  };
  // The steps run in this order on one list and build on each other: remove takes out the c:1 that
  // add put in.
  const std::vector<Step> steps = {
      {"answers",
       [](ServerList& l) {
         std::vector<IdResult> batch = {{id("a:1"), ok(info("A", "m", 1, 2), 5)}};
         l.apply(batch, 9, kLookup);
       },
       false},
      {"selection", [](ServerList& l) { l.select_only(1); }, false},
      {"sort", [](ServerList& l) { l.set_sort(SortKey::Players, true); }, false},
      {"filter",
       [](ServerList& l) {
         model::list::ListFilter f;
         f.text = "a";
         l.set_filter(f);
       },
       false},
      {"add", [](ServerList& l) { l.add(entries({"c:1"}), kLookup); }, true},
      {"country", [](ServerList& l) { l.set_country(id("a:1"), "de", kLookup); }, true},
      {"meta",
       [](ServerList& l) {
         std::vector<model::list::MetaUpdate> u = {{id("a:1"), "Alias", "", ""}};
         l.update_metas(u, kLookup);
       },
       true},
      {"remove",
       [](ServerList& l) {
         std::vector<std::string> ids = {id("c:1")};
         l.remove_many(ids, kLookup);
       },
       true},
      {"replace", [](ServerList& l) { l.replace(entries({"a:1"}), kLookup); }, true},
  };
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  const ServerList other(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  // Two lists with equal contents still have different versions, so a reader that is handed
  // another list does not mistake it for the one it has scanned.
  EXPECT_NE(list.entries_version(), other.entries_version());
  for (const auto& step : steps) {
    const auto before = list.entries_version();
    step.run(list);
    EXPECT_EQ(list.entries_version() != before, step.moves) << step.what;
  }
}

TEST(ServerList, RemovingTheFocusMovesItToANeighbour) {
  ServerList list(entries({"a:1", "b:1", "c:1"}), false, SortKey::Index, kLookup);
  list.select_id(id("b:1"));
  std::vector<std::string> gone = {id("b:1")};
  auto removed = list.remove_many(gone, kLookup);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].address, "b:1");
  // After b is gone c moves from position 2 to 1, so the same number now names the next row.
  EXPECT_EQ(list.selected_indices(), Ids{1});  // c, below it

  list.select_id(id("c:1"));
  // c was the last row, so there is nothing below to move to. The unknown id in the same call is
  // ignored.
  gone = {id("c:1"), id("nope:1")};
  list.remove_many(gone, kLookup);
  EXPECT_EQ(list.selected_indices(), Ids{0});  // a, above it
  EXPECT_EQ(list.selection().focus(), 0u);
  EXPECT_EQ(addresses(list), std::vector<std::string>{"a:1"});
}

TEST(ServerList, RemovingOtherRowsKeepsTheSelection) {
  ServerList list(entries({"a:1", "b:1", "c:1", "d:1"}), false, SortKey::Index, kLookup);
  list.select_id(id("c:1"));
  // Toggling d selects it beside c and makes it both focus and anchor.
  list.extend_selection(3, model::selection::Selection::kToggle);
  std::vector<std::string> gone = {id("a:1")};
  list.remove_many(gone, kLookup);
  // Removing a shifts the later rows down by one: the selection goes from 2 and 3 to 1 and 2, and
  // focus and anchor from 3 to 2.
  EXPECT_EQ(list.selected_indices(), (Ids{1, 2}));
  EXPECT_EQ(list.selection().focus(), 2u);
  EXPECT_EQ(list.selection().anchor(), 2u);
  EXPECT_TRUE(list.remove_many(std::vector<std::string>{id("zz:1")}, kLookup).empty());
}

TEST(ServerList, ReplaceKeepsWhatIsKnownAboutIdsThatStay) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  // Two results for one id in a batch are both applied in order, which leaves the ping history 10,
  // 20.
  std::vector<IdResult> batch = {{id("b:1"), ok(info("B", "m", 1, 2), 10)},
                                 {id("b:1"), ok(info("B", "m", 1, 2), 20)}};
  list.apply(batch, 1, kLookup);
  list.set_country(id("b:1"), "de", kLookup);
  list.select_id(id("b:1"));

  // The repeated b:1 is dropped and its first occurrence stays. History, country, selection and
  // focus follow the id, not the position.
  list.replace(entries({"c:1", "b:1", "b:1"}), kLookup);
  EXPECT_EQ(addresses(list), (std::vector<std::string>{"c:1", "b:1"}));
  const auto pings = list.live()[1].pings();
  EXPECT_EQ(std::vector<double>(pings.begin(), pings.end()), (std::vector<double>{10, 20}));
  EXPECT_EQ(list.countries()[1], "de");
  EXPECT_EQ(list.rows()[1].country(), "de");
  EXPECT_EQ(list.selected_indices(), Ids{1});
  EXPECT_EQ(list.selection().focus(), 1u);

  // The one row of a repeated id is the one answers reach.
  std::vector<IdResult> more = {{id("c:1"), ok(info("C", "m", 1, 2), 5)}};
  list.apply(more, 2, kLookup);
  EXPECT_EQ(list.rows()[0].name_cell(), "C");
}

TEST(ServerList, ReplaceDropsTheFocusOfAGoneId) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  list.select_id(id("b:1"));
  list.replace(entries({"a:1", "c:1"}), kLookup);
  // Unlike a removal, a replacement does not look for a neighbour, since the old order no longer
  // means anything.
  EXPECT_EQ(list.selection().focus(), 0u);  // the first visible row took over
  EXPECT_EQ(list.selected_indices(), Ids{0});
}

TEST(ServerList, UpdateMetaNormalisesTexts) {
  ServerList list(entries({"a:1"}), false, SortKey::Index, kLookup);
  auto update_one = [&list](std::string id, std::string alias, std::string group,
                            std::string notes) {
    // update_metas takes a run of updates, so a single one is passed as a span of length 1. The
    // result counts the updates that found their entry.
    const model::list::MetaUpdate update{std::move(id), std::move(alias), std::move(group),
                                         std::move(notes)};
    return list.update_metas({&update, 1}, kLookup) == 1;
  };
  // Alias and group are trimmed at both ends. In the notes, CR LF and a lone CR become LF, and
  // white space at the end goes.
  EXPECT_TRUE(update_one(id("a:1"), " Home ", "  Clan\t", "a\r\nb\rc  "));
  EXPECT_EQ(list.entries()[0].alias, "Home");
  EXPECT_EQ(list.entries()[0].group, "Clan");
  EXPECT_EQ(list.entries()[0].notes, "a\nb\nc");
  EXPECT_EQ(list.rows()[0].name_cell(), "Home");
  EXPECT_EQ(list.groups(), std::vector<std::string>{"Clan"});

  // Texts with nothing left after trimming are stored as absent, not as empty strings.
  EXPECT_TRUE(update_one(id("a:1"), "   ", "", " \r\n"));
  EXPECT_FALSE(list.entries()[0].alias);
  EXPECT_FALSE(list.entries()[0].group);
  EXPECT_FALSE(list.entries()[0].notes);
  EXPECT_FALSE(update_one(id("zz:1"), "x", "", ""));

  std::vector<model::list::MetaUpdate> updates = {{id("a:1"), "", "G", "  n"},
                                                  {id("zz:1"), "", "", ""}};
  EXPECT_EQ(list.update_metas(updates, kLookup), 1u);
  // Leading spaces in notes stay, as they may be indentation; trimming happens at the end only.
  EXPECT_EQ(list.entries()[0].notes, "  n");
  EXPECT_EQ(list.groups(), std::vector<std::string>{"G"});
}

TEST(ServerList, GroupsSortByLowerCaseKeepingFirstOccurrence) {
  auto grouped = [](std::initializer_list<const char*> groups) {
    std::vector<Entry> out;
    int n = 0;
    for (const char* g : groups) {
      // Numbered hosts keep the ids apart; entries with the same id could not both stay in the
      // list.
      out.push_back(entry("h" + std::to_string(++n) + ":1"));
      out.back().group = g;
    }
    return ServerList(std::move(out), false, SortKey::Index, kLookup).groups();
  };
  // a and A are equal in lower case, so they stay in the order they first appeared, before B. They
  // remain two groups, because names that differ in case are not merged.
  EXPECT_EQ(grouped({"a", "B", "A"}), (std::vector<std::string>{"a", "A", "B"}));
  EXPECT_EQ(grouped({"A", "a", "A"}), (std::vector<std::string>{"A", "a"}));
}

TEST(ServerList, FilterTrimsTheSelection) {
  ServerList list(entries({"a:1", "b:1", "c:1"}), false, SortKey::Index, kLookup);
  model::list::ListFilter only_a_c;
  only_a_c.text = "A:1";

  // Selected rows hidden, focus still visible: the focus row stays selected.
  list.select_id(id("a:1"));
  list.extend_selection(1, model::selection::Selection::kToggle);
  // The toggle moved the focus to b, which the filter is about to hide. Moving it back to a keeps
  // a visible focus while the selected b disappears.
  list.focus_entry(0);
  list.set_filter(only_a_c);
  EXPECT_EQ(list.visible(), Ids{0});
  EXPECT_EQ(list.selected_indices(), Ids{0});

  // Focus hidden too: nothing is selected, the hidden focus stays the fallback.
  list.set_filter({});
  list.select_id(id("b:1"));
  model::list::ListFilter only_c;
  only_c.text = "c:";
  list.set_filter(only_c);
  EXPECT_EQ(list.selection().count(), 0u);
  // With a count of 0, selected_indices() falls back to the focus, although b is not visible.
  EXPECT_EQ(list.selected_indices(), Ids{1});

  // No focus: the first visible row becomes focus, anchor and the only selection.
  model::list::SelectionForTests::reset(list);
  // The filter in force is still only_c, so the empty one differs from it and the view is worked
  // out again. An equal filter would have changed nothing.
  list.set_filter({});
  EXPECT_EQ(list.selection().focus(), 0u);
  EXPECT_EQ(list.selection().anchor(), 0u);
  EXPECT_EQ(list.selected_indices(), Ids{0});
}

TEST(ServerList, EqualFilterDoesNotRefresh) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  model::list::ListFilter german;
  german.country = "de";
  list.set_filter(german);
  list.set_country(id("a:1"), "de", kLookup);  // remade, but the view is the caller's to refresh
  list.set_filter(german);
  // Row a now has the right country, but the equal filter was skipped and the view is still the
  // old empty one.
  EXPECT_EQ(list.visible(), Ids{});
  // Any difference brings the refresh about. A pending row does not count as full, so this setting
  // hides nothing itself.
  german.hide_full = true;
  list.set_filter(german);
  EXPECT_EQ(list.visible(), Ids{0});
}

TEST(ServerList, SortsTheViewAndCountsTheSelection) {
  std::vector<Entry> start = entries({"a:1", "b:1", "c:1"});
  start.push_back(demo("d:1"));
  ServerList list(std::move(start), true, SortKey::Players, kLookup);
  std::vector<IdResult> batch = {{id("a:1"), ok(info("A", "m", 2, 8), 10)},
                                 {id("b:1"), fail()},
                                 {id("c:1"), ok(info("C", "m", 6, 8), 10)}};
  list.apply(batch, 1, kLookup);
  // Descending by players puts c with 6 before a with 2. The failed b and the unanswered demo row
  // d have no count and come last. No refresh is asked for here: apply() has already reordered the
  // view.
  EXPECT_EQ(list.visible(), (Ids{2, 0, 1, 3}));
  // Two answers, one failure, 2 + 6 players, 8 + 8 slots and one demo row.
  EXPECT_EQ(list.stats(), (model::list::ListStats{2, 1, 8, 16, 1}));

  list.select_id(id("c:1"));
  // The range runs over view positions 0 to 3, from c to d, and so takes in all four rows. The
  // summary starts with that number and repeats the counts of the list.
  list.extend_selection(3, model::selection::Selection::kRange);
  EXPECT_EQ(list.selected_indices(), (Ids{2, 0, 1, 3}));
  EXPECT_EQ(list.selection_summary(), (model::list::SelectionSummary{4, 2, 1, 8, 16, 1}));
}

TEST(Selection, ExtendModes) {
  model::selection::Selection s;
  s.resize(5);
  // The view is reversed so that positions and entries differ: position 1 is entry 3.
  const Ids visible = {4, 3, 2, 1, 0};
  s.extend(visible, 1, model::selection::Selection::kToggle);  // entry 3
  EXPECT_EQ(s.selected_in(visible), Ids{3});
  // Toggling the last selected row off would leave nothing selected, so it stays.
  s.extend(visible, 1, model::selection::Selection::kToggle);  // the only one stays
  EXPECT_EQ(s.selected_in(visible), Ids{3});
  // The range goes from the anchor at position 1 to position 3, which is entries 3, 2 and 1. The
  // anchor stays on entry 3 while the focus moves to the far end.
  s.extend(visible, 3, model::selection::Selection::kRange);  // from the anchor
  EXPECT_EQ(s.selected_in(visible), (Ids{3, 2, 1}));
  EXPECT_EQ(s.anchor(), 3u);
  EXPECT_EQ(s.focus(), 1u);
  s.extend(visible, 0, model::selection::Selection::kToggle);
  // The toggle made entry 4 the anchor, so the added range spans the whole view and keeps what was
  // selected before.
  s.extend(visible, 4, model::selection::Selection::kAddRange);  // anchor is now entry 4
  EXPECT_EQ(s.selected_in(visible), (Ids{4, 3, 2, 1, 0}));
  EXPECT_EQ(s.count(), 5u);
  // Position 9 lies past the end of a view of five, and the call changes nothing.
  s.extend(visible, 9, model::selection::Selection::kRange);
  EXPECT_EQ(s.count(), 5u);
}

TEST(ServerList, RconBotsReplaceTheA2sCount) {
  ServerList list(entries({"a:1", "b:1"}), false, SortKey::Index, kLookup);
  std::vector<IdResult> batch = {{id("a:1"), ok(info("A", "m", 5, 8, 1), 10)}};
  list.apply(batch, 1, kLookup);
  auto bots = [](std::string_view address) -> std::optional<std::uint32_t> {
    if (address == "a:1") return 4;
    return std::nullopt;
  };
  // The result tells whether a row changed: true when 4 replaces the 1 bot of the answer, false
  // when the same numbers come again.
  EXPECT_TRUE(list.sync_rcon_bots(bots, kLookup));
  EXPECT_EQ(list.rows()[0].players_cell(), "5 (4)/8");
  EXPECT_FALSE(list.sync_rcon_bots(bots, kLookup));
  // An empty function means that no rcon counts are known any more, and the row goes back to the
  // count of its answer.
  EXPECT_TRUE(list.sync_rcon_bots({}, kLookup));
  EXPECT_EQ(list.rows()[0].players_cell(), "5 (1)/8");
}

}  // namespace

// A batch of answers puts its rows back in place without sorting the whole view again; the
// view, the counts and the selection must be what a full refresh gives, for every key.
TEST(ServerList, BatchesKeepTheViewOfAFullRefresh) {
  struct Case {
    SortKey key;
    bool descending;
    bool hide_offline;
    std::string map;
  };
  const std::vector<Case> cases = {
      {SortKey::Index, false, false, ""},  {SortKey::Index, true, true, ""},
      {SortKey::Name, false, false, ""},   {SortKey::Name, true, true, "de_"},
      {SortKey::Map, false, true, ""},     {SortKey::Players, true, false, ""},
      {SortKey::Players, false, true, ""}, {SortKey::Ping, false, false, "de_"},
      {SortKey::Ping, true, true, ""},     {SortKey::Group, false, false, ""},
      {SortKey::Group, true, true, ""},    {SortKey::Master, false, false, ""},
  };
  constexpr std::uint32_t kRows = 400;
  const char* maps[] = {"de_dust2", "cs_office", "de_nuke"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key.text()) + (c.descending ? " desc" : " asc"));
    std::vector<Entry> in;
    std::vector<model::server::Live> live;
    std::vector<std::optional<std::string>> countries;
    demo::append_rows(kRows, in, live, countries);
    auto list = ServerList::from_parts(std::move(in), std::move(live), std::move(countries),
                                       c.descending, c.key, kLookup);
    model::list::ListFilter filter;
    filter.hide_offline = c.hide_offline;
    filter.map = c.map;
    list.set_filter(filter);
    ASSERT_FALSE(list.visible().empty());
    // A selected row that moves or gets hidden by the batches tests the selection along with the
    // order.
    list.select_id(list.entries()[list.visible()[3]].id);
    for (std::uint32_t round = 0; round < 12; ++round) {
      std::vector<IdResult> batch;
      // Twenty rows a batch, some failing and some answering twice.
      for (std::uint32_t k = 0; k < 20; ++k) {
        // 31 shares no factor with 400, so the twenty rows of a batch are all different, and round
        // * 97 starts each batch elsewhere.
        const std::uint32_t i = (round * 97 + k * 31) % kRows;
        const auto& e = list.entries()[i];
        // Four of the twenty rows fail in each round, because i + round runs through the
        // remainders of 5 evenly.
        if ((i + round) % 5 == 0) {
          batch.emplace_back(e.id, fail());
        } else {
          batch.emplace_back(
              e.id, ok(info("srv " + std::to_string((i * 7 + round) % 13), maps[(i + round) % 3],
                            static_cast<int>((i + k) % 17), 16 + static_cast<int>(i % 3) * 8),
                       5.0 + (i * 13 + round) % 90));
        }
        // Repeating the fifth result makes 21 results for 20 rows, and the row must still appear
        // once in the view.
        if (k == 4) batch.push_back(batch.back());
      }
      list.apply(batch, 10 + round, kLookup);
      // The refresh is done on a copy. Refreshing the list itself would repair any error before
      // the next round could build on it.
      ServerList full = list;
      full.refresh_view();
      ASSERT_EQ(list.visible(), full.visible()) << "round " << round;
      EXPECT_EQ(list.stats(), full.stats());
      for (std::size_t i = 0; i < kRows; ++i) {
        EXPECT_EQ(list.selection().is_selected(i), full.selection().is_selected(i)) << i;
      }
      EXPECT_EQ(list.selection().focus(), full.selection().focus());
      EXPECT_EQ(list.selection().count(), full.selection().count());
    }
  }
}

namespace sliced {

constexpr std::uint32_t kRows = 5000;
// A shorter list would not be worked out in steps, and the tests below would have nothing to
// watch.
static_assert(kRows >= model::list::kSlicedViewFrom);

ServerList demo_list() {
  std::vector<Entry> in;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  demo::append_rows(kRows, in, live, countries);
  return ServerList::from_parts(std::move(in), std::move(live), std::move(countries), true,
                                SortKey::Players, kLookup);
}

// Steps with a deadline already past, so each step does the least it may; gives the steps.
std::size_t finish(ServerList& list, const std::function<void(std::size_t)>& between = {}) {
  std::size_t steps = 0;
  // A default time_point is the clock's epoch, so the deadline is over before the step begins.
  // step_view() returns true once the view is finished.
  while (!list.step_view(std::chrono::steady_clock::time_point{})) {
    if (between) between(steps);
    ++steps;
  }
  // The last step ends the loop without being counted or followed by a call of between, hence the
  // 1 added here.
  return steps + 1;
}

model::list::ListFilter text_filter(std::string text, bool hide_offline = false) {
  model::list::ListFilter filter;
  filter.text = std::move(text);
  filter.hide_offline = hide_offline;
  return filter;
}

// A large list's new order or filter is worked out in many small steps; the rows on show stay
// as they were until the last one, which shows what doing it at once shows.
TEST(SlicedView, EndsWhereTheViewWorkedOutAtOnceEnds) {
  struct Case {
    SortKey key;
    bool descending;
    std::optional<std::string> filter;
  };
  const std::vector<Case> cases = {
      {SortKey::Name, false, std::nullopt}, {SortKey::Name, true, "de_"},
      {SortKey::Map, false, std::nullopt},  {SortKey::Players, false, "pro"},
      {SortKey::Ping, true, std::nullopt},  {SortKey::Group, false, "d"},
      {SortKey::Index, true, "10.0.1"},     {SortKey::Players, true, "zombie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key.text()) + (c.descending ? " desc " : " asc ") +
                 c.filter.value_or("-"));
    auto list = demo_list();
    const auto focus = list.entries()[list.visible()[17]].id;
    list.select_id(focus);
    // Copied after the selection is made, so both lists start from the same focus and view.
    auto at_once = list;
    const Ids before = list.visible();
    list.request_sort(c.key, c.descending);
    // Sort and filter are both requested before the first step, so a single run has to deliver the
    // two together.
    if (c.filter) list.request_filter(text_filter(*c.filter));
    ASSERT_TRUE(list.view_pending());
    // The sort settings change as soon as they are asked for, while the rows on show wait for the
    // last step.
    EXPECT_EQ(list.sort_key(), c.key);
    EXPECT_EQ(list.descending(), c.descending);
    EXPECT_EQ(list.visible(), before);
    const auto steps = finish(list, [&](std::size_t) { ASSERT_EQ(list.visible(), before); });
    // Guards the test itself: with a run of one or two steps the check in between would hardly be
    // made.
    EXPECT_GT(steps, 10u);
    at_once.set_sort(c.key, c.descending);
    if (c.filter) at_once.set_filter(text_filter(*c.filter));
    EXPECT_FALSE(list.view_pending());
    ASSERT_EQ(list.visible(), at_once.visible());
    EXPECT_EQ(list.selection().focus(), at_once.selection().focus());
    EXPECT_EQ(list.selected_indices(), at_once.selected_indices());
  }
}

// Answers applied while the view is worked out, and a newer request in the middle: the view
// that shows is the latest one asked for, over the rows as they are now.
TEST(SlicedView, TakesInAnswersAndNewerRequestsOnTheWay) {
  auto list = demo_list();
  const auto focus = list.entries()[list.visible()[3]].id;
  list.select_id(focus);
  list.request_filter(text_filter("pro", true));
  list.request_sort(SortKey::Name, false);
  finish(list, [&](std::size_t step) {
    // The new key arrives while the order by name is unfinished. The filter asked for earlier must
    // stay in force.
    if (step == 2) list.request_sort(SortKey::Ping, false);
    // Answers come in at steps 0, 5, 10 and so on, so they hit different phases of the work.
    if (step % 5 != 0) return;
    std::vector<IdResult> batch;
    for (std::uint32_t k = 0; k < 40; ++k) {
      const std::uint32_t i = (static_cast<std::uint32_t>(step) * 131 + k * 97) % kRows;
      const auto& e = list.entries()[i];
      if (k % 7 == 0) {
        batch.emplace_back(e.id, fail());
      } else {
        // The names start with Pro and so pass the text filter, which brings rows into the view,
        // while the failures take rows out because offline ones are hidden.
        batch.emplace_back(
            e.id, ok(info("Pro " + std::to_string(i % 11), "de_dust2", static_cast<int>(k % 9), 16),
                     1.0 + (i * 7 + step) % 200));
      }
    }
    list.apply(batch, 10 + step, kLookup);
  });
  EXPECT_EQ(list.sort_key(), SortKey::Ping);
  auto full = list;
  full.refresh_view();
  ASSERT_EQ(list.visible(), full.visible());
  EXPECT_EQ(list.stats(), full.stats());
  EXPECT_EQ(list.selection().focus(), full.selection().focus());
}

// A new order of the rows on show reads them while it collects. Answers that change which
// rows show (offline rows are hidden) arrive meanwhile, and a newer order replaces an
// unfinished one at some step: the view that shows is still a full refresh's, focus kept.
TEST(SlicedView, NewOrderOfTheShownRowsTakesInRowsShownAndHiddenOnTheWay) {
  struct Case {
    std::vector<std::size_t> answer_steps;
    std::optional<std::size_t> newer_at;
  };
  // The answers come before the newer order, after it, on both sides of it or not at all, and the
  // newer order falls early or late in the run.
  const std::vector<Case> cases = {
      {{0, 1, 2}, std::nullopt}, {{3}, 1}, {{0}, 8}, {{1, 22}, 20}, {{}, 27}, {{30}, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("newer at " + (c.newer_at ? std::to_string(*c.newer_at) : "-"));
    auto list = demo_list();
    // The filter is applied at once, before the sort is requested. What remains to be done is then
    // just a new order of rows already shown.
    list.set_filter(text_filter("", true));
    const auto focus = list.entries()[list.visible()[5]].id;
    list.select_id(focus);
    list.request_sort(SortKey::Name, false);
    ASSERT_TRUE(list.view_pending());
    finish(list, [&](std::size_t step) {
      // An empty optional equals no step, so the first case keeps the order by name. In a shared
      // step the new order would go in ahead of the answers.
      if (c.newer_at == step) list.request_sort(SortKey::Ping, true);
      if (std::find(c.answer_steps.begin(), c.answer_steps.end(), step) == c.answer_steps.end()) {
        return;
      }
      std::vector<IdResult> batch;
      for (std::uint32_t k = 0; k < 40; ++k) {
        const auto& e = list.entries()[(k * 113 + step * 7) % kRows];
        // Half of the forty rows fail and get hidden; the other half answer and may come into
        // view. Their equal pings of 5.0 also make ties for the order by ping.
        if (k % 2 == 0) {
          batch.emplace_back(e.id, fail());
        } else {
          batch.emplace_back(e.id, ok(info("Aaa " + std::to_string(k), "de_dust2", 3, 16), 5.0));
        }
      }
      list.apply(batch, 10 + step, kLookup);
    });
    // This also proves that the step in newer_at was reached: had the run ended sooner, the key
    // would still be the name.
    EXPECT_EQ(list.sort_key(), c.newer_at ? SortKey::Ping : SortKey::Name);
    auto full = list;
    full.refresh_view();
    ASSERT_EQ(list.visible(), full.visible());
    EXPECT_EQ(list.selection().focus(), full.selection().focus());
    // Comparing with the refreshed copy is not enough, as both could have lost the focus in the
    // same way; the id shows it is still the chosen row.
    EXPECT_EQ(list.entries()[*list.selection().focus()].id, focus);
  }
}

}  // namespace sliced

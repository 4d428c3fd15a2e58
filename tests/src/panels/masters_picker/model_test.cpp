/*
 * Checks the masters picker's model and the import planner on plain values, with no window,
 * network or files. Small builders make rows and number them, and layouts are flattened to a short
 * string so that one comparison covers order, headings and grouping. The text functions take the
 * current time as an argument, which keeps their ages exact. The import test runs one server list
 * through both the planner and the counter, since the two must agree.
 */
#include "panels/masters_picker/model.h"

#include <gtest/gtest.h>

#include "state/masters/import_plan.h"

namespace {

using namespace panels::masters_picker;
using qlm_core::region::Region;
using state::masters::LoadStatus;
using state::masters::MasterRow;

// The name is derived from the id, so "eu" becomes "Name eu"; searches and labels below rely on
// that prefix.
MasterRow row(std::string id, std::string op, std::vector<Region> regions = {},
              bool custom = false) {
  MasterRow r;
  r.id = id;
  r.name = "Name " + id;
  r.operator_name = std::move(op);
  r.regions = std::move(regions);
  r.is_custom = custom;
  return r;
}

std::vector<ShownRow> shown(std::vector<MasterRow> rows) {
  std::vector<ShownRow> out;
  // The index is the row's position in the input, which stays with it when layout moves the row.
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({rows[i], i});
  return out;
}

// A heading prints as "[operator count]", a row as its id and a space, with ">" before a row that
// belongs to a group.
std::string describe(const std::vector<Item>& items) {
  std::string out;
  for (const auto& item : items) {
    if (const auto* h = std::get_if<Item::Header>(&item.value)) {
      out += "[" + h->operator_name + " " + std::to_string(h->count) + "]";
    } else {
      const auto& r = std::get<Item::Row>(item.value);
      out += (r.grouped ? ">" : "") + r.row.id + " ";
    }
  }
  return out;
}

TEST(PickerLayout, GroupsByOperatorWhereTheFirstMemberStands) {
  // Operators match regardless of case and the heading takes the first spelling. A lone operator
  // gets no heading, and custom row d stays outside the group although its operator matches.
  EXPECT_EQ(describe(layout(shown({row("a", "Acme"), row("b", "ACME"), row("c", "Other"),
                                   row("d", "Acme", {}, true)}))),
            "[Acme 2]>a >b c d ");
  // Row c moves up beside a, ahead of b, because a group stands where its first member was.
  EXPECT_EQ(describe(layout(shown({row("a", "X"), row("b", "Y"), row("c", "X")}))),
            "[X 2]>a >c b ");
  // Blank operators don't form a group, even when two rows share them.
  EXPECT_EQ(describe(layout(shown({row("a", "X"), row("b", ""), row("c", "")}))), "a b c ");
}

TEST(PickerRows, RegionFilterAndTheCutAt200) {
  const std::vector<MasterRow> rows = {row("east", "", {Region::UsEast}),
                                       row("world", "", {Region::World}), row("none", "")};
  auto ids = [](const Visible& v) {
    std::string out;
    for (const auto& r : v.rows) out += r.row.id + " ";
    return out;
  };
  // Region 3 is Europe: a worldwide master passes the filter, while one without regions shows only
  // under all regions.
  EXPECT_EQ(ids(visible_rows(rows, "", 3)), "world ");
  EXPECT_EQ(ids(visible_rows(rows, "", kAllRegions)), "east world none ");
  EXPECT_EQ(ids(visible_rows(rows, "name e", kAllRegions)), "east ");
  std::vector<MasterRow> many;
  for (int i = 0; i < 250; ++i) many.push_back(row("m" + std::to_string(i), ""));
  // The cut limits the rows to 200, but total still counts all 250 matches.
  const auto v = visible_rows(many, "", kAllRegions);
  EXPECT_EQ(v.rows.size(), 200u);
  EXPECT_EQ(v.total, 250u);
  EXPECT_EQ(v.rows[199].index, 199u);
  EXPECT_EQ(more_text(1050), "1,050 more; refine the search to see them.");
  // Option 0 means all regions, so option n stands for region n - 1.
  EXPECT_EQ(region_of_option(4), 3);
  EXPECT_EQ(region_of_option(0), kAllRegions);
  EXPECT_EQ(region_options()[4], "Europe");
}

TEST(PickerTexts, LiveLoadAndFetchLines) {
  using sources::directory::MasterStatus;
  const std::int64_t now = 10000;
  EXPECT_EQ(live_text(std::nullopt, now), (Line{"No live status yet", Tone::Dim}));
  EXPECT_EQ(live_text(MasterStatus{true, {}, {}, {}, {}, {}}, now), (Line{"Online", Tone::Green}));
  EXPECT_EQ(live_text(MasterStatus{true, 1, {}, {}, {}, {}}, now).text, "Online · 1 server");
  // Times are in seconds: 300 before now reads as 5 min. The server count gets thousands
  // separators, the latency doesn't.
  EXPECT_EQ(live_text(MasterStatus{true, 1234567, 1500, now - 300, {}, {}}, now).text,
            "Online · 1,234,567 servers · 1500 ms · checked 5 min ago");
  // A check stamped 50 seconds ahead of now reads as "just now" rather than as a negative age.
  EXPECT_EQ(live_text(MasterStatus{false, {}, {}, now + 50, {}, {}}, now),
            (Line{"Offline · checked just now", Tone::Red}));
  EXPECT_EQ(live_text(MasterStatus{false, {}, {}, {}, "timeout", {}}, now).text,
            "Offline: timeout");

  EXPECT_EQ(load_text(LoadStatus{LoadStatus::Loading{}}), (Line{"Loading its list…", Tone::Grey}));
  EXPECT_EQ(load_text(LoadStatus{LoadStatus::Failed{"boom"}}),
            (Line{"Could not load: boom", Tone::Red}));
  EXPECT_EQ(load_text(LoadStatus{LoadStatus::Listed{std::nullopt, 1, std::nullopt}}),
            (Line{"1 server listed", Tone::Green}));
  EXPECT_EQ(load_text(LoadStatus{LoadStatus::Listed{"a note", 2000, sources::masters::Via::Http}}),
            (Line{"2,000 servers listed (HTTP) · a note", Tone::Amber}));

  EXPECT_FALSE(fetch_line(nullptr));
  Fetch running{Fetch::Running{}};
  EXPECT_EQ(fetch_line(&running)->text, "Fetching…");
  Fetch done{Fetch::Done{std::vector<sources::masters::MasterServer>(1)}};
  EXPECT_EQ(*fetch_line(&done), (Line{"Fetched 1 server", Tone::Green}));
  Fetch failed{Fetch::Failed{"no address"}};
  EXPECT_EQ(*fetch_line(&failed), (Line{"Fetch failed: no address", Tone::Red}));

  // A fetch that failed as the list did says it alone.
  const LoadStatus load_failed{LoadStatus::Failed{"no address"}};
  // The load line disappears only when the fetch failed with the same reason. A running fetch, no
  // fetch or a different reason leaves it in place.
  EXPECT_FALSE(load_line(load_failed, &failed));
  EXPECT_EQ(load_line(load_failed, &running), load_text(load_failed));
  EXPECT_EQ(load_line(load_failed, nullptr), load_text(load_failed));
  Fetch other{Fetch::Failed{"timeout"}};
  EXPECT_EQ(load_line(load_failed, &other), load_text(load_failed));
}

TEST(PickerTexts, RowsSummaryAndLabels) {
  auto r = row("eu", "Acme", {Region::Europe, Region::World});
  r.enabled = true;
  r.games = {10, 20};
  EXPECT_EQ(detail_text(r, false), "Acme · Counter-Strike 1.6, Team Fortress Classic");
  // Passing true leaves the operator out of the line.
  EXPECT_EQ(detail_text(r, true), "Counter-Strike 1.6, Team Fortress Classic");
  EXPECT_EQ(accessible_label(r, "Online"), "Name eu, enabled, Europe, Worldwide, Online");
  auto custom = row("custom:udp:h:1", "Custom", {}, true);
  EXPECT_EQ(detail_text(custom, false), "");
  EXPECT_EQ(row_live_line(custom, 0).text, "Custom master · stays on this computer");
  EXPECT_EQ(accessible_label(custom, "x"), "Name custom:udp:h:1, not enabled, x");
  EXPECT_EQ(summary_text(1, 1, 1, false), "1 master · 1 enabled");
  EXPECT_EQ(summary_text(1234, 5, 1234, false), "1,234 masters · 5 enabled");
  // While filtering, the summary gives matches out of the total and omits the enabled count; this
  // total has no separator.
  EXPECT_EQ(summary_text(1234, 5, 3, true), "3 of 1234 match");
}

TEST(MasterImport, PlanAndMessage) {
  using sources::masters::MasterServer;
  // The first and third entries are the same server once the default port 27015 is added. "bad
  // host" and port 0 are invalid, and the last differs from the known address only in case.
  const std::vector<MasterServer> servers = {
      {"127.0.0.1", "  Name ", {}, {}, {}, {}}, {"HOST.Example:27016", "   ", "  G ", {}, {}, {}},
      {"127.0.0.1:27015", {}, {}, {}, {}, {}},  {"bad host", {}, {}, {}, {}, {}},
      {"host:0", {}, {}, {}, {}, {}},           {"other.example:1", {}, {}, {}, {}, {}},
  };
  const auto plan = state::masters::plan_master_import(servers, "Master", {"OTHER.example:1"});
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.entries[0].id, "goldsrc:127.0.0.1:27015");
  EXPECT_EQ(plan.entries[0].alias, "Name");
  EXPECT_EQ(plan.entries[0].group, "Master");
  EXPECT_EQ(plan.entries[1].address, "host.example:27016");
  EXPECT_FALSE(plan.entries[1].alias);
  EXPECT_EQ(plan.entries[1].group, "G");
  // One repeat within the list plus one address already known.
  EXPECT_EQ(plan.already, 2u);
  EXPECT_EQ(plan.invalid, 2u);
  EXPECT_FALSE(state::masters::plan_master_import(servers, "", {}).entries[0].group);
  // The count the import button shows agrees with the plan.
  EXPECT_EQ(state::masters::count_master_import(
                servers, state::masters::known_addresses({"OTHER.example:1"})),
            2u);
  // With nothing known beforehand, other.example:1 counts too, giving 3; the repeat is still
  // counted once.
  EXPECT_EQ(state::masters::count_master_import(servers, {}), 3u);

  // Zero counts are left out, except for the added one.
  EXPECT_EQ(state::masters::import_message(0, 0, 0), "Added 0");
  EXPECT_EQ(state::masters::import_message(2, 1, 0), "Added 2 · 1 already in the list");
  EXPECT_EQ(state::masters::import_message(6, 3, 1), "Added 6 · 3 already in the list · 1 invalid");
  EXPECT_EQ(state::masters::import_message(0, 0, 2), "Added 0 · 2 invalid");
}

}  // namespace

/*
 * Turns the full list of master rows, and each master's load and fetch results, into what the pane
 * shows. The list takes two steps: visible_rows filters and caps it, then layout takes that result
 * by value and moves its rows into a flat sequence of headers and rows. The text functions pair a
 * string with a tone, and colours are chosen elsewhere from that tone. Ages are measured against
 * the `now` passed in, so lines built with the same value agree with each other. Nothing is kept
 * between calls except the constant option list.
 */
#include "panels/masters_picker/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/text/number.h"
#include "localtime/localtime.h"
#include "model/text/text.h"
#include "sources/steam/games.h"

// GCC 12 reports the header's string as maybe uninitialized when an item's variant is moved
// into the vector; it is always set.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace panels::masters_picker {

namespace {

using qlm_core::region::Region;
using state::masters::MasterRow;

// A World entry passes any chosen region. With no regions any_of is false, so such a row appears
// only under kAllRegions.
bool shows_region(const MasterRow& row, std::uint8_t region) {
  if (region == kAllRegions) return true;
  return std::any_of(row.regions.begin(), row.regions.end(), [&](Region r) {
    return r == Region::World || static_cast<std::uint8_t>(r.value()) == region;
  });
}

// The separator depends on `out` being non-empty, not on the position, so an empty first part
// leaves no leading separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

Visible visible_rows(const std::vector<MasterRow>& all, std::string_view query,
                     std::uint8_t region) {
  Visible out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].matches(query) || !shows_region(all[i], region)) continue;
    // Counted before the cap: 250 matches give a total of 250 with 200 rows, which tells the
    // caller that 50 are left out.
    ++out.total;
    // The index is the position in `all`, not among the matches, so it stays valid for the
    // unfiltered list.
    if (out.rows.size() < kMaxShown) out.rows.push_back({all[i], i});
  }
  return out;
}

// Operators A, B, a come out as header A (2), row A, row a, row B: the group gathers at its first
// member and the rest keep their order.
std::vector<Item> layout(std::vector<ShownRow> rows) {
  auto key_of = [](const MasterRow& r) -> std::optional<std::string> {
    if (r.is_custom || r.operator_name.empty()) return std::nullopt;
    return model::text::lower(r.operator_name);
  };
  // Counting needs its own pass, because a group's first row must already know whether another
  // member follows.
  std::unordered_map<std::string, std::size_t> counts;
  for (const auto& r : rows) {
    if (auto key = key_of(r.row)) ++counts[*key];
  }
  // Entries in order: a stand-alone row, or the position of a group (its key).
  std::vector<std::variant<std::size_t, std::string>> entries;
  std::unordered_map<std::string, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto key = key_of(rows[i].row);
    if (!key || counts[*key] < 2) {
      entries.emplace_back(i);
      continue;
    }
    auto& list = members[*key];
    // Only the first member adds an entry, which fixes the group's place; later members just join
    // its list.
    if (list.empty()) entries.emplace_back(*key);
    list.push_back(i);
  }
  std::vector<Item> items;
  // An upper bound: one item for each row plus one header for each group.
  items.reserve(rows.size() + members.size());
  for (auto& entry : entries) {
    if (auto* i = std::get_if<std::size_t>(&entry)) {
      items.push_back(Item{Item::Row{std::move(rows[*i].row), rows[*i].index, false}});
      continue;
    }
    const auto& list = members[std::get<std::string>(entry)];
    // The header copies the operator name before the loop below moves the rows out; read
    // afterwards, the name could be empty.
    Item head{Item::Header{rows[list.front()].row.operator_name, list.size()}};
    items.push_back(std::move(head));
    for (auto i : list) {
      items.push_back(Item{Item::Row{std::move(rows[i].row), rows[i].index, true}});
    }
  }
  return items;
}

std::string servers_text(std::uint64_t count) {
  return fmt::format("{} {}", qlm_core::text::grouped(count), count == 1 ? "server" : "servers");
}

// Each known part brings its own leading " · ", so a missing count, latency or check time leaves
// no stray separator.
Line live_text(const std::optional<sources::directory::MasterStatus>& status, std::int64_t now) {
  if (!status) return {"No live status yet", Tone::Dim};
  std::string checked;
  if (status->checked_at) {
    checked = fmt::format(" · checked {}", local_time::ago(now - *status->checked_at));
  }
  if (status->ok) {
    std::string servers, latency;
    if (status->servers) servers = " · " + servers_text(*status->servers);
    if (status->latency_ms) latency = fmt::format(" · {} ms", *status->latency_ms);
    return {fmt::format("Online{}{}{}", servers, latency, checked), Tone::Green};
  }
  std::string error;
  if (status->error) error = ": " + *status->error;
  return {fmt::format("Offline{}{}", error, checked), Tone::Red};
}

Line load_text(const state::masters::LoadStatus& status) {
  using state::masters::LoadStatus;
  if (std::holds_alternative<LoadStatus::Loading>(status.value)) {
    return {"Loading its list…", Tone::Grey};
  }
  if (const auto* failed = std::get_if<LoadStatus::Failed>(&status.value)) {
    return {fmt::format("Could not load: {}", failed->text), Tone::Red};
  }
  // std::get throws for another alternative, so Loading and Failed have to be handled before this
  // point.
  const auto& listed = std::get<LoadStatus::Listed>(status.value);
  std::string via;
  if (listed.via) via = *listed.via == sources::masters::Via::Http ? " (HTTP)" : " (UDP)";
  // A list that loaded with a note turns amber instead of green, and the note ends the line.
  if (!listed.note)
    return {fmt::format("{} listed{}", servers_text(listed.count), via), Tone::Green};
  return {fmt::format("{} listed{} · {}", servers_text(listed.count), via, *listed.note),
          Tone::Amber};
}

std::optional<Line> fetch_line(const Fetch* fetch) {
  if (!fetch) return std::nullopt;
  if (std::holds_alternative<Fetch::Running>(fetch->value)) return Line{"Fetching…", Tone::Grey};
  if (const auto* done = std::get_if<Fetch::Done>(&fetch->value)) {
    return Line{"Fetched " + servers_text(done->servers.size()), Tone::Green};
  }
  return Line{"Fetch failed: " + std::get<Fetch::Failed>(fetch->value).text, Tone::Red};
}

// If load and fetch both failed with "timeout", only the fetch line remains; with differing texts
// both are shown.
std::optional<Line> load_line(const state::masters::LoadStatus& status, const Fetch* fetch) {
  using state::masters::LoadStatus;
  const auto* load_failed = std::get_if<LoadStatus::Failed>(&status.value);
  const auto* fetch_failed = fetch ? std::get_if<Fetch::Failed>(&fetch->value) : nullptr;
  if (load_failed && fetch_failed && load_failed->text == fetch_failed->text) return std::nullopt;
  return load_text(status);
}

Line row_live_line(const MasterRow& row, std::int64_t now) {
  if (row.is_custom) return {"Custom master · stays on this computer", Tone::Dim};
  return live_text(row.status, now);
}

std::string detail_text(const MasterRow& row, bool grouped) {
  std::vector<std::string> parts;
  if (!grouped && !row.is_custom && !row.operator_name.empty()) parts.push_back(row.operator_name);
  if (!row.games.empty()) {
    std::vector<std::string> names;
    for (auto id : row.games) names.push_back(sources::steam::game_name(id));
    parts.push_back(join(names, ", "));
  }
  return join(parts, " · ");
}

// The regions text carries its own leading comma, so a master without regions gets no doubled one.
std::string accessible_label(const MasterRow& row, const std::string& live) {
  std::string regions;
  if (!row.regions.empty()) {
    std::vector<std::string> names;
    for (auto r : row.regions) names.emplace_back(r.name());
    regions = ", " + join(names, ", ");
  }
  return fmt::format("{}, {}{}, {}", row.name, row.enabled ? "enabled" : "not enabled", regions,
                     live);
}

std::string summary_text(std::size_t all, std::size_t enabled, std::size_t total, bool filtered) {
  if (filtered) return fmt::format("{} of {} match", total, all);
  return fmt::format("{} {} · {} enabled", qlm_core::text::grouped(all),
                     all == 1 ? "master" : "masters", enabled);
}

std::string more_text(std::size_t more) {
  return fmt::format("{} more; refine the search to see them.", qlm_core::text::grouped(more));
}

// The order is significant: region_of_option maps by position, so the entry at index n + 1 must
// name region code n.
const std::vector<std::string>& region_options() {
  static const std::vector<std::string> options = {"All regions",   "US East",     "US West",
                                                   "South America", "Europe",      "Asia",
                                                   "Australia",     "Middle East", "Africa"};
  return options;
}

// Option 0 means all, 1 gives code 0 and 8 gives code 7; an index past the end, such as 9, falls
// back to all.
std::uint8_t region_of_option(std::size_t index) {
  return index >= 1 && index <= 8 ? static_cast<std::uint8_t>(index - 1) : kAllRegions;
}

// A code that Region does not know gives an empty text.
std::string_view region_name(std::uint8_t code) {
  if (auto r = Region::from_value(code)) return r->name();
  return "";
}

}  // namespace panels::masters_picker

/*
 * Turns one entry, its live state and its country code into a display row, or into a spoken label.
 * fill_row appends the texts to one buffer in Part order, closing each with end_part, and then
 * sets the values that sorting and filtering read. row_text goes through row_text_into, which
 * wraps fill_row in the handling of buffers. Facts derives the names, masters, room and bots once,
 * so that the table and row_label agree. The working buffers are per thread, so different rows can
 * be built on several threads at once.
 */
#include "model/list/row.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "core/region/region.h"
#include "model/list/ipv4.h"
#include "model/text/text.h"

namespace model::list {

using namespace std::string_view_literals;

FlagImage CountryLookup::flag(std::string_view) const {
  return nullptr;
}

// A code that resolves to no region gives nullopt rather than some default region, so such a row
// keeps an unset region.
std::optional<RegionCode> CountryLookup::region(std::string_view code) const {
  auto region = qlm_core::region::Region::of_location(code);
  if (!region) return std::nullopt;
  return static_cast<RegionCode>(region->value());
}

namespace {

template <typename T>
void append_number(std::string& out, T value) {
  // format_int holds the digits inside itself, so no temporary string is made; `digits` has to
  // live until the append is done.
  fmt::format_int digits(value);
  out.append(digits.data(), digits.size());
}

// A whole number rounded half away from zero; "—" when the value is not a number.
void append_whole(std::string& out, double value) {
  // Infinity ends here as well as NaN, so the integer cast below sees finite values only.
  if (!std::isfinite(value)) {
    out += kDash;
    return;
  }
  double rounded = std::round(value) + 0.0;  // no "-0"
  // 9e15 is just under 2^53 and far inside the int64 range, so the cast is exact. A larger double
  // could overflow it, which is undefined, and is formatted as a double instead.
  if (std::fabs(rounded) < 9e15) {
    append_number(out, static_cast<std::int64_t>(rounded));
  } else {
    fmt::format_to(std::back_inserter(out), "{:.0f}", rounded);
  }
}

void append_search(std::string& out, std::string_view part) {
  if (part.empty()) return;
  // The NUL keeps neighbouring texts apart: "ab" and "cd" are stored as ab, NUL, cd, so a search
  // for "bc" does not match across the join. Empty parts have returned already and leave no
  // doubled separator.
  if (!out.empty()) out.push_back('\0');
  out += part;
}

}  // namespace

// The limits belong to the worse band: 79.9 is Good, 80 is Fair and 150 is Bad.
PingBand ping_band(double ms) {
  if (ms < 80) return PingBand::Good;
  if (ms < 150) return PingBand::Fair;
  return PingBand::Bad;  // also NaN
}

std::string ping_text(const server::Live& live) {
  const auto* answered = std::get_if<server::Answered>(&live.status);
  if (!answered || !std::isfinite(answered->ping_ms)) return std::string(kDash);
  double sum = 0;
  std::size_t count = 0;
  for (double ping : live.pings()) {
    // The comma operator puts both updates under the `if`, so a non-finite sample changes neither
    // the sum nor the count.
    if (std::isfinite(ping)) sum += ping, ++count;
  }
  std::string out;
  append_whole(out, answered->ping_ms);
  out += ", Ø"sv;
  // With a last ping of 35 and samples 35 and 45 the text is "35, Ø40". Without a finite sample
  // the last ping serves as its own average, which also avoids dividing by zero.
  append_whole(out, count ? sum / static_cast<double>(count) : answered->ping_ms);
  return out;
}

std::optional<Endpoint> parse_endpoint(std::string_view address) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ip = parse_ipv4(address.substr(0, colon));
  if (!ip) return std::nullopt;
  auto port = parse_unsigned(address.substr(colon + 1), 65535);
  if (!port) return std::nullopt;
  return Endpoint{*ip, static_cast<std::uint16_t>(*port)};
}

void Row::reset() {
  // The buffer is taken out before the row is overwritten by a default one, whose empty string
  // would otherwise replace it. clear() drops the characters but not the capacity.
  std::string keep = std::move(text_);
  keep.clear();
  *this = Row{};
  text_ = std::move(keep);
}

Row row_text(std::size_t index, const server::Entry& entry, const server::Live& live,
             const std::optional<std::string>& country, const CountryLookup& lookup) {
  Row row;
  row_text_into(row, index, entry, live, country, lookup);
  return row;
}

namespace {

// A row's texts are written into a per-thread buffer and then kept in a buffer of their own
// size: a buffer grown while writing holds up to twice what it needs, and at 100,000 rows
// that slack is megabytes. A row's own buffer is reused while the texts still fit it snugly.
constexpr std::size_t kKeptSlack = 32;

void fill_row(Row& row, std::size_t index, const server::Entry& entry, const server::Live& live,
              const std::optional<std::string>& country, const CountryLookup& lookup);

}  // namespace

void row_text_into(Row& row, std::size_t index, const server::Entry& entry,
                   const server::Live& live, const std::optional<std::string>& country,
                   const CountryLookup& lookup) {
  thread_local std::string scratch;
  // The row's old buffer is set aside while the row borrows the scratch one for writing. At the
  // end the scratch buffer goes back with the capacity it has grown to. The part ends are offsets,
  // so they stay right when the text changes buffers.
  std::string kept = std::move(row.text());
  row.reset();
  row.text() = std::move(scratch);
  row.text().clear();
  fill_row(row, index, entry, live, country, lookup);
  std::string& built = row.text();
  // For 200 bytes of text, a kept capacity from 200 to 232 is reused; a smaller or larger one is
  // replaced.
  if (kept.capacity() < built.size() || kept.capacity() > built.size() + kKeptSlack) {
    kept = std::string(built);  // allocated to size
  } else {
    kept.assign(built);
  }
  // `built` refers to row.text(), so it must be moved out before the next line puts the kept
  // buffer there.
  scratch = std::move(built);
  row.text() = std::move(kept);
}

namespace {

// What a row's texts and its label both derive from an entry and its live state.
struct Facts {
  const qlm_core::a2s::ServerInfo* info = nullptr;
  const server::SourceReport* report = nullptr;
  const server::Answered* answered = nullptr;
  const server::Failed* failed = nullptr;
  bool pending = false;
  std::string_view server_name;
  std::string_view display;
  std::string_view masters;
  std::string masters_joined;

  // The pointers and views look into `entry` and `live`, so both must outlive this object.
  Facts(const server::Entry& entry, const server::Live& live) {
    info = live.info();
    report = entry.report ? &*entry.report : nullptr;
    answered = std::get_if<server::Answered>(&live.status);
    failed = std::get_if<server::Failed>(&live.status);
    pending = !answered && !failed;
    // The address is the last resort: a non-empty name from the info wins, then the name in the
    // source report.
    server_name = entry.address;
    if (info && !info->name.empty()) {
      server_name = info->name;
    } else if (report && report->name) {
      server_name = *report->name;
    }
    display = entry.alias ? std::string_view(*entry.alias) : server_name;
    // Most rows come from one or no master: avoid a buffer for the common case.
    if (entry.origins.size() == 1 && entry.origins[0].master_name) {
      masters = *entry.origins[0].master_name;
    } else if (entry.origins.size() > 1) {
      for (const auto& origin : entry.origins) {
        if (!masters_joined.empty()) masters_joined += ", ";
        if (origin.master_name) masters_joined += *origin.master_name;
      }
      masters = masters_joined;
    }
  }
  // `masters` may view this object's own `masters_joined`; a copied view would still point into
  // the source object.
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;

  // 0 full, 1 empty, 2 neither (answered rows only).
  std::uint8_t room() const {
    if (!answered) return 2;
    const auto& a = answered->info;
    // Full is tested first and needs at least one slot: 32 of 32 gives 0, while 0 of 0 is not full
    // and gives 1.
    if (a.max_players >= 1 && a.players >= a.max_players) return 0;
    if (a.players == 0) return 1;
    return 2;
  }
  std::uint32_t bots(const server::Live& live) const {
    if (!answered) return 0;
    // A known rcon count wins even when it is 0.
    return live.rcon_bots ? *live.rcon_bots : answered->info.bots;
  }
  bool secure() const {
    // Info decides alone when present: its "not secure" is not overruled by the report.
    if (info) return info->vac;
    return report && report->secure.value_or(false);
  }
  bool password() const { return info && info->password; }
};

void fill_row(Row& row, std::size_t index, const server::Entry& entry, const server::Live& live,
              const std::optional<std::string>& country, const CountryLookup& lookup) {
  const Facts facts(entry, live);
  const qlm_core::a2s::ServerInfo* info = facts.info;
  const server::SourceReport* report = facts.report;
  const auto* answered = facts.answered;
  const auto* failed = facts.failed;
  const bool pending = facts.pending;
  const std::string_view server_name = facts.server_name;
  const std::string_view display = facts.display;
  const std::string_view masters = facts.masters;

  std::string_view map;  // what the map key and the search text use
  if (info) {
    map = info->map;
  } else if (report && report->map) {
    map = *report->map;
  }
  std::string_view map_cell;
  // A failed row shows its error in the map cell, while `map` can still hold a map name for the
  // search text.
  if (failed) {
    map_cell = failed->error;
  } else if (answered) {
    map_cell = answered->info.map;
  } else {
    map_cell = report && report->map ? std::string_view(*report->map) : kQuerying;
  }
  const std::string_view group = entry.group ? std::string_view(*entry.group) : "";
  const std::string_view notes = entry.notes ? std::string_view(*entry.notes) : "";

  std::string& out = row.text();
  // Texts stored both as shown and in lower case count twice, and 64 allows for numbers and
  // separators. This is only a hint: a longer text makes the buffer grow.
  out.reserve(2 * display.size() + map_cell.size() + 2 * map.size() + 2 * group.size() +
              2 * masters.size() + server_name.size() + entry.address.size() + notes.size() + 64);

  append_number(out, index);
  row.end_part(Row::kIndexCell);
  out += display;
  row.end_part(Row::kNameCell);
  text::append_lower(out, display);
  row.end_part(Row::kNameKey);
  out += map_cell;
  row.end_part(Row::kMapCell);
  // A failed row without info gets an empty map key, even if its report names a map.
  if (info || pending) text::append_lower(out, map);
  row.end_part(Row::kMapKey);

  if (answered) {
    const auto& a = answered->info;
    append_number(out, a.players);
    out += " ("sv;
    append_number(out, facts.bots(live));
    out += ")/"sv;
    append_number(out, a.max_players);
    // Only an answered row sets `players`. A count from the report is shown as "12/32", without
    // bots, but leaves `players` at -1.
    row.players = a.players;
    row.max_players = a.max_players;
    row.room = facts.room();
  } else if (pending && report && report->players) {
    std::uint32_t max = report->max_players.value_or(0);
    append_number(out, *report->players);
    out += '/';
    append_number(out, max);
    row.max_players = max;
  } else {
    out += kDash;
    row.max_players = info ? info->max_players : 0;
  }
  row.end_part(Row::kPlayersCell);

  out += ping_text(live);
  row.end_part(Row::kPingCell);
  if (answered) {
    row.ping_ms = answered->ping_ms;
    row.ping_band = ping_band(answered->ping_ms);
  }

  out += group;
  row.end_part(Row::kGroupCell);
  text::append_lower(out, group);
  row.end_part(Row::kGroupKey);
  row.has_group = entry.group.has_value();
  out += masters;
  row.end_part(Row::kMasterCell);
  text::append_lower(out, masters);
  row.end_part(Row::kMasterKey);

  {
    // The search text needs a buffer of its own because append_search writes a separator when its
    // target is not empty, and `out` already holds the earlier parts.
    thread_local std::string search;
    search.clear();
    if (entry.alias) append_search(search, *entry.alias);
    append_search(search, server_name);
    append_search(search, entry.address);
    append_search(search, map);
    append_search(search, group);
    append_search(search, notes);
    append_search(search, masters);
    text::append_lower(out, search);
  }
  row.end_part(Row::kSearch);

  if (country) {
    out += *country;
    row.has_country = true;
    row.flag = lookup.flag(*country);
    row.region = lookup.region(*country);
  }
  row.end_part(Row::kCountry);

  if (info) {
    row.app_id = info->app_id;
  } else if (report) {
    row.app_id = report->app_id;
  }
  row.secure = facts.secure();
  row.password = facts.password();

  // An address whose host is not dotted IPv4 leaves the endpoint unset.
  row.endpoint = parse_endpoint(entry.address);
  row.answered = answered != nullptr;
  row.offline = failed != nullptr;
  row.has_info = info != nullptr;
}

}  // namespace

std::string row_label(const server::Entry& entry, const server::Live& live,
                      const std::optional<std::string>& country) {
  const Facts facts(entry, live);
  std::string out;
  auto sep = [&out] { out += ", "sv; };
  out += facts.display;
  // With an alias both names are read out, as in "Home, server name Foo, de_dust2, 32 of 32
  // players, full, 2 bots, ping 35 ms, DE, VAC".
  if (entry.alias) out += ", server name "sv, out += facts.server_name;
  if (facts.pending) {
    out += ", querying"sv;
  } else if (facts.answered) {
    const auto& a = facts.answered->info;
    if (!a.map.empty()) sep(), out += a.map;
    const std::uint8_t room = facts.room();
    out += ", "sv;
    append_number(out, a.players);
    out += " of "sv;
    append_number(out, a.max_players);
    out += " players"sv;
    out += room == 0 ? ", full"sv : room == 1 ? ", empty"sv : ""sv;
    if (const std::uint32_t bots = facts.bots(live); bots != 0) {
      out += ", "sv, append_number(out, bots), out += " bots"sv;
    }
    out += ", ping "sv;
    append_whole(out, facts.answered->ping_ms);
    out += " ms"sv;
  } else {
    out += ", offline: "sv;
    out += facts.failed->error;
  }
  if (country) {
    sep();
    // Only ASCII a to z change, whatever the locale: "de" becomes "DE".
    for (char c : *country) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  if (facts.secure()) out += ", VAC"sv;
  if (facts.password()) out += ", password protected"sv;
  if (entry.group) out += ", group "sv, out += *entry.group;
  if (!facts.masters.empty()) out += ", from "sv, out += facts.masters;
  return out;
}

}  // namespace model::list

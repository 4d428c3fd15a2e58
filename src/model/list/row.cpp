#include "model/list/row.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "model/list/ipv4.h"
#include "model/text/text.h"

namespace model::list {

FlagImage CountryLookup::flag(std::string_view) const { return nullptr; }

std::optional<RegionCode> CountryLookup::region(std::string_view) const { return std::nullopt; }

namespace {

// A whole number rounded half away from zero; "—" when the value is not a number.
void append_whole(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += kDash;
    return;
  }
  double rounded = std::round(value) + 0.0;  // no "-0"
  if (std::fabs(rounded) < 9e15) {
    fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(rounded));
  } else {
    fmt::format_to(std::back_inserter(out), "{:.0f}", rounded);
  }
}

void append_part(std::string& out, std::string_view part) {
  if (!out.empty()) out += ", ";
  out += part;
}

void append_search(std::string& out, std::string_view part) {
  if (part.empty()) return;
  if (!out.empty()) out.push_back('\0');
  out += part;
}

std::uint32_t ping_color(double ping) {
  if (ping < 80) return kPingGood;
  if (ping < 150) return kPingFair;
  return kPingBad;  // also NaN
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string ping_text(const server::Live& live) {
  const auto* answered = std::get_if<server::Answered>(&live.status);
  if (!answered || !std::isfinite(answered->ping_ms)) return std::string(kDash);
  double sum = 0;
  std::size_t count = 0;
  for (double ping : live.pings) {
    if (std::isfinite(ping)) sum += ping, ++count;
  }
  std::string out;
  append_whole(out, answered->ping_ms);
  out += ", Ø";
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

Row row_text(std::size_t index, const server::Entry& entry, const server::Live& live,
             const std::optional<std::string>& country, const CountryLookup& lookup) {
  Row row;
  const qlm_core::a2s::ServerInfo* info = live.info();
  const server::SourceReport* report = entry.report ? &*entry.report : nullptr;
  const auto* answered = std::get_if<server::Answered>(&live.status);
  const auto* failed = std::get_if<server::Failed>(&live.status);
  const bool pending = !answered && !failed;

  std::string_view server_name = entry.address;
  if (info && !info->name.empty()) {
    server_name = info->name;
  } else if (report && report->name) {
    server_name = *report->name;
  }
  std::string_view display = entry.alias ? std::string_view(*entry.alias) : server_name;
  row.name_cell = display;
  row.name_key = text::lower(display);

  std::string_view map;  // the map the search text and key use
  if (info) {
    map = info->map;
  } else if (report && report->map) {
    map = *report->map;
  }
  if (failed) {
    row.map_cell = failed->error;
  } else if (answered) {
    row.map_cell = answered->info.map;
  } else {
    row.map_cell = report && report->map ? std::string_view(*report->map) : kQuerying;
  }
  if (info || pending) row.map_key = text::lower(map);

  std::uint32_t bots = 0;
  if (answered) {
    const auto& a = answered->info;
    bots = live.rcon_bots ? *live.rcon_bots : a.bots;
    row.players_cell = fmt::format("{} ({})/{}", a.players, bots, a.max_players);
    row.players = a.players;
    row.max_players = a.max_players;
    if (a.max_players >= 1 && a.players >= a.max_players) {
      row.room = 0;
    } else if (a.players == 0) {
      row.room = 1;
    }
  } else if (pending && report && report->players) {
    std::uint32_t max = report->max_players.value_or(0);
    row.players_cell = fmt::format("{}/{}", *report->players, max);
    row.max_players = max;
  } else {
    row.players_cell = kDash;
    row.max_players = info ? info->max_players : 0;
  }

  row.ping_cell = ping_text(live);
  if (answered) {
    row.ping_ms = answered->ping_ms;
    row.ping_color = ping_color(answered->ping_ms);
  }

  if (entry.group) {
    row.group_cell = *entry.group;
    row.group_key = text::lower(*entry.group);
    row.has_group = true;
  }
  for (const auto& origin : entry.origins) {
    if (!row.master_cell.empty()) row.master_cell += ", ";
    if (origin.master_name) row.master_cell += *origin.master_name;
  }
  row.master_key = text::lower(row.master_cell);

  std::string search;
  if (entry.alias) append_search(search, *entry.alias);
  append_search(search, server_name);
  append_search(search, entry.address);
  append_search(search, map);
  if (entry.group) append_search(search, *entry.group);
  if (entry.notes) append_search(search, *entry.notes);
  append_search(search, row.master_cell);
  row.search = text::lower(search);

  if (info) {
    row.app_id = info->app_id;
    row.secure = info->vac;
    row.password = info->password;
  } else if (report) {
    row.app_id = report->app_id;
    row.secure = report->secure.value_or(false);
  }

  if (country) {
    row.country = country;
    row.flag = lookup.flag(*country);
    row.region = lookup.region(*country);
  }

  std::string& label = row.label;
  append_part(label, display);
  if (entry.alias) append_part(label, fmt::format("server name {}", server_name));
  if (pending) {
    append_part(label, "querying");
  } else if (answered) {
    const auto& a = answered->info;
    if (!a.map.empty()) append_part(label, a.map);
    const char* room = row.room == 0 ? ", full" : row.room == 1 ? ", empty" : "";
    append_part(label, fmt::format("{} of {} players{}", a.players, a.max_players, room));
    if (bots != 0) append_part(label, fmt::format("{} bots", bots));
    std::string ping = "ping ";
    append_whole(ping, answered->ping_ms);
    ping += " ms";
    append_part(label, ping);
  } else {
    append_part(label, fmt::format("offline: {}", failed->error));
  }
  if (country) append_part(label, upper_ascii(*country));
  if (row.secure) append_part(label, "VAC");
  if (row.password) append_part(label, "password protected");
  if (entry.group) append_part(label, fmt::format("group {}", *entry.group));
  if (!row.master_cell.empty()) append_part(label, fmt::format("from {}", row.master_cell));

  row.endpoint = parse_endpoint(entry.address);
  row.answered = answered != nullptr;
  row.offline = failed != nullptr;
  row.has_info = info != nullptr;
  row.index_cell = fmt::format("{}", index);
  return row;
}

}  // namespace model::list

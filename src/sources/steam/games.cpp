/*
 * Converts between Steam's data and the program's own: app ids to names, a limit text to a bounded
 * number, and a listed server to an entry.
 */
#include "sources/steam/games.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/text/utf8.h"
#include "model/server/address.h"

namespace sources::steam {

std::string game_name(std::uint32_t app_id) {
  for (const auto& game : GAMES) {
    if (game.app_id == app_id) return std::string(game.name);
  }
  return fmt::format("App {}", app_id);
}

std::optional<std::uint32_t> parse_limit(std::string_view text) {
  if (!qlm_core::text::valid_utf8(text)) return std::nullopt;
  text = qlm_core::text::trim(text);
  // One plus sign is allowed, so "+250" gives 250 while "++5" and "-5" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at each digit, so value cannot wrap however long the text is. 4294967296 gives none,
    // whereas 20000 passes and is clamped to 10000 below.
    if (value > 4294967295ULL) return std::nullopt;
  }
  if (value < 1) return 1;
  if (value > 10000) return 10000;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> limit_from_env() {
  const char* value = std::getenv("QLM_STEAM_LIMIT");
  if (!value) return std::nullopt;
  return parse_limit(value);
}

std::optional<model::server::Entry> to_entry(const qlm_core::steam::SteamServer& server) {
  auto address = model::server::parse_address(server.addr);
  if (!address) return std::nullopt;
  auto engine = server.appid >= 1 && server.appid <= 199 ? qlm_core::a2s::Engine::GoldSrc
                                                         : qlm_core::a2s::Engine::Source;
  auto entry = model::server::Entry::make(std::move(*address), engine);
  model::server::SourceReport report;
  // Blank text becomes none, so the report does not carry an empty name or map.
  auto trimmed = [](const std::string& s) -> std::optional<std::string> {
    auto t = qlm_core::text::trim(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  report.name = trimmed(server.name);
  report.map = trimmed(server.map);
  report.players = server.players;
  report.max_players = server.max_players;
  // An app id of 0 counts as unknown and stays unset.
  if (server.appid != 0) report.app_id = server.appid;
  report.secure = server.secure;
  entry.report = std::move(report);
  return entry;
}

}  // namespace sources::steam

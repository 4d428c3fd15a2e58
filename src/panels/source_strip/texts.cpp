/*
 * Turns counts and list state into the strip's wording, without touching widgets or the browser.
 * status_line() settles what outranks what, then hands over to one helper per source; each result
 * pairs a text with a flag that marks it as an error.
 */
#include "panels/source_strip/texts.h"

#include <fmt/format.h>

#include "core/text/number.h"

namespace panels::source_strip {

// Indexed by region value, so the order is part of the meaning and must match the counts passed to
// region_options().
const std::array<const char*, 8> kRegionNames = {
    "US East", "US West", "South America", "Europe", "Asia", "Australia", "Middle East", "Africa",
};

std::string thousands(std::uint64_t count) {
  return qlm_core::text::grouped(count);
}

std::string masters_phrase(std::uint64_t count) {
  return fmt::format("{} {}", qlm_core::text::grouped(count), count == 1 ? "master" : "masters");
}

// The entry for all regions comes first, which puts region value r at position r + 1. A region
// with a count of zero shows its name alone.
QStringList region_options(const std::array<std::uint64_t, 8>& counts) {
  QStringList out{QStringLiteral("All regions")};
  for (std::size_t code = 0; code < counts.size(); ++code) {
    const std::string text = counts[code] > 0 ? fmt::format("{} ({})", kRegionNames[code],
                                                            qlm_core::text::grouped(counts[code]))
                                              : std::string(kRegionNames[code]);
    out.push_back(QString::fromStdString(text));
  }
  return out;
}

// Separates a known zero from an unknown count: an empty list counts as 0 for favorites or after a
// load without error, otherwise as nullopt. Servers already present count even while loading or
// after an error.
std::optional<std::uint64_t> list_count(bool favorites, bool loaded, bool has_error,
                                        std::uint64_t servers) {
  if (favorites || (loaded && !has_error) || servers > 0) return servers;
  return std::nullopt;
}

namespace {

StatusText favorites_status(const ListingStatus& l) {
  if (l.running) return {fmt::format("Checking Steam listing… {}/{}", l.checked, l.total), false};
  if (!l.has_result) return {};
  // An error only when no check succeeded at all; with some results, the failures are just
  // appended as "not checked".
  if (l.not_checked > 0 && l.listed + l.not_listed == 0) {
    return {l.first_error.value_or("Check listing failed"), true};
  }
  std::string text = fmt::format("On Steam: {} listed, {} not listed", l.listed, l.not_listed);
  if (l.not_checked > 0) text += fmt::format(", {} not checked", l.not_checked);
  return {std::move(text), false};
}

StatusText internet_status(const StatusInput& in) {
  if (!in.loaded) return {};
  std::string text = in.steam_game;
  if (in.limit_reached) text += " · Steam's limit reached";
  if (in.round) text += " · pinging…";
  // Only a plain notice goes in front; status_line() has already returned an error notice by
  // itself.
  if (in.notice && !in.notice->error) text = fmt::format("{} · {}", in.notice->text, text);
  return {std::move(text), false};
}

StatusText masters_status(const StatusInput& in) {
  std::string text;
  auto add = [&](const std::string& piece) {
    if (!text.empty()) text += " · ";
    text += piece;
  };
  if (in.masters_loading > 0) add(fmt::format("loading {} …", masters_phrase(in.masters_loading)));
  if (in.masters_failed > 0) add(fmt::format("{} failed", masters_phrase(in.masters_failed)));
  if (in.round) add("pinging…");
  // Failures turn into an error once nothing is loading: with 2 loading and 1 failed the line
  // stays plain, with 0 loading and 1 failed it is an error.
  return {std::move(text), in.masters_failed > 0 && in.masters_loading == 0};
}

}  // namespace

StatusText status_line(const StatusInput& in) {
  const bool internet = in.source == SourceTab::Internet;
  if (in.servers == 0) return {};
  if (internet && in.key_busy && !in.key_in_memory) return {"Talking to the keychain…", false};
  if (internet && in.notice && in.notice->error) return {in.notice->text, true};
  // Tested before the list error, so a running fetch hides the error of an earlier one.
  if (in.fetching) return {"Loading list…", false};
  if (in.list_error) return {*in.list_error, true};
  switch (in.source) {
    case SourceTab::Favorites:
      return favorites_status(in.listing);
    case SourceTab::Internet:
      return internet_status(in);
    case SourceTab::Masters:
      return masters_status(in);
    case SourceTab::History:
      break;
  }
  return {};
}

}  // namespace panels::source_strip

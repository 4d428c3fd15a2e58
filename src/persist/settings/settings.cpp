/*
 * Holds the tables of numeric and on/off settings and the rules for turning a number into text and
 * back. Each row binds a key, its wording, limits and page to one Settings field through a getter
 * and a setter, so code can walk the tables without naming fields. Typed text goes through
 * NumberSpec::parse, which cleans it, converts it and asks accepts; range_text supplies the limits
 * quoted in its errors. parse only returns the number and the setters store whatever they get, so
 * the check has to come before set.
 */
#include "persist/settings/settings.h"

#include <fmt/format.h>

#include "core/text/number.h"
#include "core/text/utf8.h"

// The host of the updater's built-in release manifest, a build setting.
#ifndef TARVIK_DOWNLOAD_HOST
#define TARVIK_DOWNLOAD_HOST "downloads.vantro.example"
#endif

namespace persist::settings {

namespace {

constexpr Unit kSeconds{UnitKind::Seconds, ""};
constexpr Unit kMillis{UnitKind::Milliseconds, ""};
// Keeps only a view of the word, so pass a string literal or other storage that outlives the rows.
// Give the plural: value_text makes the singular itself.
constexpr Unit count(std::string_view word) {
  return {UnitKind::Count, word};
}

// NumberSpec holds a span over these arrays, not a copy, so they need static storage. Keep each
// preset within its row's limits, as 15, 30 and 60 are within 2–600.
constexpr std::uint32_t kRefreshPresets[] = {15, 30, 60};
constexpr std::uint32_t kRoundsPresets[] = {10, 20, 30, 50, 100};
constexpr std::uint32_t kHopsPresets[] = {30, 40, 64};
constexpr std::span<const std::uint32_t> kNoPresets;

// A getter and a setter that reach exactly one field.
#define QLM_NUMBER_FIELD(f) \
  [](const Settings& s) { return s.f; }, [](Settings& s, std::uint32_t v) { s.f = v; }
// Expands to two initialisers, getter then setter, so the struct must keep get directly before
// set. The lambdas capture nothing, which lets them convert to plain function pointers.
#define QLM_TOGGLE_FIELD(f) \
  [](const Settings& s) { return s.f; }, [](Settings& s, bool v) { s.f = v; }

}  // namespace

// Rows are filled by position, in the member order of NumberSpec. Swapped limits would still
// compile, and accepts would then refuse every number between them. A removed row compiles too
// while the count stays at 23, and leaves an entry with null function pointers. The port row is
// the only one with a zero text and the only one marked as stored elsewhere: it takes 0 although
// its minimum is 1,024.
const std::array<NumberSpec, 23> NUMBERS = {{
    {kSeconds, "refreshIntervalSec", "Refresh Favorites every", "The timer restarts when you save.",
     kRefreshPresets, QLM_NUMBER_FIELD(refreshIntervalSec), std::nullopt, 2, 600, false,
     Section::Querying},
    {count("servers"), "concurrency", "Queries in flight (Favorites)", "From the next refresh.",
     kNoPresets, QLM_NUMBER_FIELD(concurrency), std::nullopt, 1, 256, false, Section::Querying},
    {count("servers"), "perIpLimit", "Queries in flight per IP",
     "Keeps bursts to one IP small (A2S flood protection). Every list and the Steam ping.",
     kNoPresets, QLM_NUMBER_FIELD(perIpLimit), std::nullopt, 1, 32, false, Section::Querying},
    {kSeconds, "backgroundRefreshIntervalSec", "In the background, refresh at most every",
     "With \"Slow down in the background\" on. Back in front, an overdue refresh runs at once.",
     kNoPresets, QLM_NUMBER_FIELD(backgroundRefreshIntervalSec), std::nullopt, 15, 600, false,
     Section::Querying},
    {count("servers"), "remoteConcurrency", "Queries in flight (Masters, History)",
     "The Masters and History tabs. From their next refresh.", kNoPresets,
     QLM_NUMBER_FIELD(remoteConcurrency), std::nullopt, 1, 256, false, Section::Querying},
    {kMillis, "queryTimeoutMs", "Query timeout",
     "Per packet, for the server lists and Players / Rules.", kNoPresets,
     QLM_NUMBER_FIELD(queryTimeoutMs), std::nullopt, 200, 10000, false, Section::Querying},
    {count("retries"), "queryRetries", "Retries after a timeout",
     "Like the Qt app's query retries (0–5).", kNoPresets, QLM_NUMBER_FIELD(queryRetries),
     std::nullopt, 0, 5, false, Section::Querying},
    {kMillis, "batchMs", "Apply answers every",
     "Answers update the table in one batch this often. Lower costs more redraws.", kNoPresets,
     QLM_NUMBER_FIELD(batchMs), std::nullopt, 100, 2000, false, Section::Querying},
    {kSeconds, "detailsIntervalSec", "Refresh Players / Rules every",
     "While the Players or Rules tab is visible. Applies now.", kNoPresets,
     QLM_NUMBER_FIELD(detailsIntervalSec), std::nullopt, 2, 600, false, Section::Details},
    {kMillis, "detailsTimeoutMs", "Players / Rules timeout",
     "Per packet. Uses the Querying retries.", kNoPresets, QLM_NUMBER_FIELD(detailsTimeoutMs),
     std::nullopt, 200, 10000, false, Section::Details},
    {count("rounds"), "tracerouteRounds", "Traceroute rounds",
     "The detailed traceroute (macOS, like mtr -c). More rounds give steadier loss and times; "
     "each takes about a second.",
     kRoundsPresets, QLM_NUMBER_FIELD(tracerouteRounds), std::nullopt, 5, 100, false,
     Section::Details},
    {count("hops"), "tracerouteMaxHops", "Traceroute max hops",
     "Stop after this many hops if the server hasn't answered. From the next trace.", kHopsPresets,
     QLM_NUMBER_FIELD(tracerouteMaxHops), std::nullopt, 10, 64, false, Section::Details},
    {kSeconds, "rconStatusIntervalSec", "Run status every",
     "While the Players tab is visible and RCON is connected. Applies now.", kNoPresets,
     QLM_NUMBER_FIELD(rconStatusIntervalSec), std::nullopt, 5, 600, false, Section::Rcon},
    {kSeconds, "rconBotsFreshSec", "Trust status bot counts for",
     "After this the table goes back to the bot count A2S reports.", kNoPresets,
     QLM_NUMBER_FIELD(rconBotsFreshSec), std::nullopt, 15, 3600, false, Section::Rcon},
    {kMillis, "rconTimeoutMs", "Connect and command timeout", "From the next Connect.", kNoPresets,
     QLM_NUMBER_FIELD(rconTimeoutMs), std::nullopt, 1000, 30000, false, Section::Rcon},
    {count("lines"), "consoleLines", "Console lines kept per server",
     "Older lines are dropped from the next output on.", kNoPresets, QLM_NUMBER_FIELD(consoleLines),
     std::nullopt, 100, 100000, false, Section::Rcon},
    {count(""), "port", "Log listener port",
     "UDP, saved in logs.json like the Log tab's port field. Used on the next Start.", kNoPresets,
     QLM_NUMBER_FIELD(port), "random port", 1024, 65535, true, Section::Logs},
    {count("lines"), "logLines", "Log lines kept per server",
     "Older lines are dropped from the next line on.", kNoPresets, QLM_NUMBER_FIELD(logLines),
     std::nullopt, 100, 100000, false, Section::Logs},
    {count("servers"), "steamListLimit", "Servers to ask Steam for",
     "Per request (Steam's maximum is 10,000). From the next Internet refresh.", kNoPresets,
     QLM_NUMBER_FIELD(steamListLimit), std::nullopt, 100, 10000, false, Section::Internet},
    {kSeconds, "steamListTimeoutSec", "Steam list timeout",
     "The whole list request. From the next Internet refresh.", kNoPresets,
     QLM_NUMBER_FIELD(steamListTimeoutSec), std::nullopt, 5, 60, false, Section::Internet},
    {count("servers"), "steamPingConcurrency", "Pings in flight",
     "Pinging the Internet list. From the next ping round.", kNoPresets,
     QLM_NUMBER_FIELD(steamPingConcurrency), std::nullopt, 1, 256, false, Section::Internet},
    {kMillis, "steamPingTimeoutMs", "Ping timeout",
     "Per packet, no retries. From the next ping round.", kNoPresets,
     QLM_NUMBER_FIELD(steamPingTimeoutMs), std::nullopt, 200, 10000, false, Section::Internet},
    {kSeconds, "viewedAfterSec", "Count a server as viewed after",
     "Keep a server selected this long and it shows up in the History tab.", kNoPresets,
     QLM_NUMBER_FIELD(viewedAfterSec), std::nullopt, 1, 60, false, Section::History},
}};

// Here the section comes before stored_elsewhere, the reverse of a number row; only upnp sets the
// flag. The host in the updateCheck help is joined by literal concatenation, so a build that
// defines TARVIK_DOWNLOAD_HOST must give it as a quoted string.
const std::array<ToggleSpec, 7> TOGGLES = {{
    {"autoRefresh", "Refresh Favorites automatically",
     "Off: only Refresh (⌘R / F5) queries the servers.", QLM_TOGGLE_FIELD(autoRefresh),
     Section::Querying, false},
    {"backgroundSlowdown", "Slow down in the background",
     "While another app is in front or the window is minimised.",
     QLM_TOGGLE_FIELD(backgroundSlowdown), Section::Querying, false},
    {"upnp", "Map the port with UPnP",
     "Default of the Log tab's UPnP box (logs.json). Used on the next Start.",
     QLM_TOGGLE_FIELD(upnp), Section::Logs, true},
    {"updateCheck", "Check for updates once a day",
     "Reads the version number from " TARVIK_DOWNLOAD_HOST " and shows a notice in the status bar.",
     QLM_TOGGLE_FIELD(updateCheck), Section::Internet, false},
    {"updateAutoDownload", "Download updates automatically",
     "Downloads and checks a new version in the background, then asks you to restart. Never "
     "restarts on its own.",
     QLM_TOGGLE_FIELD(updateAutoDownload), Section::Internet, false},
    {"updateInstallOnQuit", "Install updates when I quit",
     "A downloaded update is installed when you quit Tarvik; it opens in the new version next "
     "time.",
     QLM_TOGGLE_FIELD(updateInstallOnQuit), Section::Internet, false},
    {"historyRecord", "Record latency and player history",
     "One sample per online favorite per refresh, in history.sqlite (the history charts).",
     QLM_TOGGLE_FIELD(historyRecord), Section::History, false},
}};

#undef QLM_NUMBER_FIELD
#undef QLM_TOGGLE_FIELD

// The switch has no default, so a compiler that checks enum switches can point out a new Section
// that lacks a title.
std::string_view section_title(Section section) {
  switch (section) {
    case Section::Querying:
      return "Querying";
    case Section::Details:
      return "Details";
    case Section::Rcon:
      return "RCON";
    case Section::Logs:
      return "Logs";
    case Section::Internet:
      return "Internet";
    case Section::History:
      return "History";
  }
  return "";
}

std::string_view Unit::short_text() const {
  switch (kind) {
    case UnitKind::Seconds:
      return "s";
    case UnitKind::Milliseconds:
      return "ms";
    case UnitKind::Count:
      return word;
  }
  return word;
}

std::string number_text(std::uint32_t value) {
  return qlm_core::text::grouped(value);
}

// Builds outwards from the limits: 200 and 10000 in milliseconds become "200–10,000", then
// "200–10,000 ms". The zero prefix goes on last so that it stands before the whole range.
std::string NumberSpec::range_text() const {
  std::string text = fmt::format("{}–{}", number_text(min), number_text(max));
  if (auto unit_text = unit.short_text(); !unit_text.empty()) {
    text = fmt::format("{} {}", text, unit_text);
  }
  if (zero_text) text = fmt::format("0 or {}", text);
  return text;
}

std::string NumberSpec::value_text(std::uint32_t value) const {
  if (value == 0 && zero_text) return fmt::format("0 ({})", *zero_text);
  std::string unit_text(unit.short_text());
  // The kind is tested because "s" and "ms" also end in s: without it one second would lose its
  // unit and one millisecond would read "1 m".
  if (unit.kind == UnitKind::Count && value == 1) {
    // Dropping the last letter would leave "retrie", hence the separate case; "servers" and "hops"
    // only lose the s.
    if (unit_text == "retries") {
      unit_text = "retry";
    } else if (unit_text.ends_with('s')) {
      unit_text.pop_back();
    }
  }
  if (unit_text.empty()) return number_text(value);
  return fmt::format("{} {}", number_text(value), unit_text);
}

// The zero text allows 0 on top of the limits. A row whose minimum is 0, such as queryRetries,
// takes it through the ordinary range test.
bool NumberSpec::accepts(std::uint32_t value) const {
  return (value == 0 && zero_text) || (value >= min && value <= max);
}

// Removes the unit and the grouping marks first, then reads what is left as decimal digits. For
// the query timeout, "2,000 ms" becomes "2,000", then "2000", and 2000 passes accepts.
std::variant<std::uint32_t, std::string> NumberSpec::parse(std::string_view input) const {
  std::string_view text = qlm_core::text::trim(input);
  // The unit is optional and must match exactly. In a seconds field "30s" leaves "30", while
  // "500ms" leaves "500m" and is refused below, so milliseconds are not taken for seconds.
  if (auto unit_text = unit.short_text(); !unit_text.empty() && text.ends_with(unit_text)) {
    text = qlm_core::text::trim(text.substr(0, text.size() - unit_text.size()));
  }
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == ',' || c == '_') continue;
    // Two bytes in UTF-8, so i moves on once here and once in the loop. Skipping one alone would
    // leave A0 among the digits and refuse the number.
    if (text.substr(i).starts_with("\xC2\xA0")) {  // no-break space
      ++i;
      continue;
    }
    digits += c;
  }
  const std::string whole_number = fmt::format("Enter a whole number, {}", range_text());
  if (digits.empty()) return whole_number;
  std::uint64_t value = 0;
  for (char c : digits) {
    // A sign or decimal point was not dropped above, so "-5" and "1.5" are refused here instead of
    // turning into 5 and 15.
    if (c < '0' || c > '9') return whole_number;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is below 2^32 before the next step and the 64-bit product
    // cannot wrap, however long the input.
    if (value > 0xFFFFFFFFull) return whole_number;
  }
  const auto v = static_cast<std::uint32_t>(value);
  // The number is well formed but not allowed: 700 for a row of 2–600 seconds gives "Out of range:
  // 2–600 s".
  if (!accepts(v)) return fmt::format("Out of range: {}", range_text());
  return v;
}

}  // namespace persist::settings

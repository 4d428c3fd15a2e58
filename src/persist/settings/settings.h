#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace persist::settings {

// The user's settings. Fields are named after their keys in settings-native.json; keys
// ending in "Sec" hold seconds and keys ending in "Ms" milliseconds.
struct Settings {
  std::uint32_t refreshIntervalSec = 30;
  std::uint32_t concurrency = 64;
  std::uint32_t perIpLimit = 8;
  std::uint32_t backgroundRefreshIntervalSec = 60;
  std::uint32_t remoteConcurrency = 64;
  std::uint32_t queryTimeoutMs = 2000;
  std::uint32_t queryRetries = 1;
  std::uint32_t batchMs = 250;
  std::uint32_t detailsIntervalSec = 5;
  std::uint32_t detailsTimeoutMs = 4000;
  std::uint32_t tracerouteRounds = 30;
  std::uint32_t tracerouteMaxHops = 30;
  std::uint32_t rconStatusIntervalSec = 15;
  std::uint32_t rconBotsFreshSec = 120;
  std::uint32_t rconTimeoutMs = 5000;
  std::uint32_t consoleLines = 5000;
  std::uint32_t logLines = 5000;
  std::uint32_t port = 0;  // 0: a random port (below the row's minimum on purpose)
  std::uint32_t steamListLimit = 10000;
  std::uint32_t steamListTimeoutSec = 30;
  std::uint32_t steamPingConcurrency = 96;
  std::uint32_t steamPingTimeoutMs = 1500;
  std::uint32_t viewedAfterSec = 3;

  bool autoRefresh = true;
  bool backgroundSlowdown = true;
  bool upnp = false;
  bool updateCheck = true;
  bool updateAutoDownload = true;
  bool updateInstallOnQuit = false;
  bool historyRecord = true;

  bool operator==(const Settings&) const = default;
};

// The settings dialog's page of a row.
enum class Section : std::uint8_t { Querying = 0, Details, Rcon, Logs, Internet, History };

// The title of a section's page.
std::string_view section_title(Section section);

enum class UnitKind : std::uint8_t { Seconds = 0, Milliseconds, Count };

struct Unit {
  UnitKind kind = UnitKind::Count;
  std::string_view word;  // the plural unit word of a count, possibly empty

  // "s", "ms" or the count's word.
  std::string_view short_text() const;
};

struct NumberSpec {
  Unit unit;
  std::string_view key;
  std::string_view label;
  std::string_view help;
  std::span<const std::uint32_t> presets;
  std::uint32_t (*get)(const Settings&);
  void (*set)(Settings&, std::uint32_t);
  std::optional<std::string_view> zero_text;  // when set, 0 is valid too and means this
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool stored_elsewhere = false;  // kept in another file; this file neither reads nor writes it
  Section section = Section::Querying;

  // "2–600 s", "0 or 1,024–65,535".
  std::string range_text() const;
  // "2,000 ms", "1 retry", "0 (random port)".
  std::string value_text(std::uint32_t value) const;
  // The value of the user's text, or the error shown under the field.
  std::variant<std::uint32_t, std::string> parse(std::string_view text) const;
  // Whether the value may be stored (0 with a zero text, or within min..max).
  bool accepts(std::uint32_t value) const;
};

struct ToggleSpec {
  std::string_view key;
  std::string_view label;
  std::string_view help;
  bool (*get)(const Settings&);
  void (*set)(Settings&, bool);
  Section section = Section::Querying;
  bool stored_elsewhere = false;
};

extern const std::array<NumberSpec, 23> NUMBERS;
extern const std::array<ToggleSpec, 7> TOGGLES;

// Decimal digits with a comma between groups of three (1,000; 65,535).
std::string number_text(std::uint32_t value);

}  // namespace persist::settings

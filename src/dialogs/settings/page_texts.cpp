/*
 * Supplies the wording around the settings dialog's rows: intros and notes chosen by page index,
 * help lines and labels built from a row's spec, and the footer. The functions keep no state, so a
 * caller asks again when the page, the focus or the listener changes. Page numbers follow the
 * order of the dialog's title and key tables, so a moved page has to move here as well.
 */
#include "dialogs/settings/page_texts.h"

#include <fmt/format.h>

#include "dialogs/settings/settings_dialog.h"

namespace dialogs::settings {

namespace {

// Indexed by page. The last entry is empty because Appearance has its own texts in place of an
// intro.
constexpr std::string_view kIntros[kPageCount] = {
    "How Favorites and the other lists query servers. Saved changes apply from the next "
    "refresh; the timer restarts at once.",
    "The selected server: its Players and Rules tabs, and Traceroute.",
    "RCON sessions, the console and the Players tab's status refresh.",
    "The UDP log listener (Log and Chat tabs). Port and UPnP are shared with the Log tab "
    "(logs.json).",
    "The Internet tab: Steam's list and the pings after it. Updates: what the app does when a "
    "new version is out.",
    "The latency and player charts, and the History tab.",
    "",
};

// These must match the positions in kIntros; page_notes picks its branch by them.
constexpr std::uint8_t kLogsPage = 3;
constexpr std::uint8_t kInternetPage = 4;
constexpr std::uint8_t kHistoryPage = 5;

}  // namespace

const std::array<std::string_view, 3> APPEARANCE_TEXTS = {
    "Nothing to set here yet: the theme is vantro black (a light theme is not built).",
    "Hide Offline is the checkbox in the title bar. Column widths and the splits are saved as "
    "you drag them; Reset layout is in the status bar.",
    "For testing, these stay environment variables: QLM_DEMO_ROWS, QLM_DEMO_REFRESH, "
    "QLM_PERF_FILE, QLM_CONFIG_DIR, QLM_NO_HISTORY, QLM_LOG_ROUNDS, QLM_STEAM_LIMIT.",
};

// A page past the end gives an empty view instead of reading beyond the table.
std::string_view page_intro(std::uint8_t page) {
  return page < kPageCount ? kIntros[page] : std::string_view{};
}

std::vector<std::string> page_notes(std::uint8_t page, const NoteInputs& in) {
  std::vector<std::string> notes;
  // Every state other than Off brings up the note, not just a listener that is fully up.
  if (page == kLogsPage && in.listener != ListenerState::Off) {
    notes.push_back(
        fmt::format("The listener is running on port {}. Port and UPnP apply when it starts: "
                    "stop it in the Log tab to change them.",
                    in.listener_port));
  }
  // The label is looked up by key, so the note quotes the row exactly as the dialog names it.
  if (page == kInternetPage && in.steam_limit_set) {
    std::string_view label;
    for (const auto& spec : persist::settings::NUMBERS) {
      if (spec.key == "steamListLimit") label = spec.label;
    }
    notes.push_back(
        fmt::format("QLM_STEAM_LIMIT is set for this run and wins over \"{}\".", label));
  }
  // The recording note, when needed, comes before the retention note, which this page always has.
  if (page == kHistoryPage) {
    if (!in.recording_history) {
      notes.emplace_back(
          "Not recording in this run (QLM_NO_HISTORY or a perf run): the setting applies on the "
          "next normal start.");
    }
    notes.emplace_back(
        "Retention is fixed: raw samples 48 h, 5-minute buckets 14 days, hourly 400 days.");
  }
  return notes;
}

std::string number_help(const persist::settings::NumberSpec& spec) {
  return fmt::format("{} Allowed: {}.", spec.help, spec.range_text());
}

// Replaces the first occurrence of the glyphs only; help without them is returned unchanged. The
// length is in bytes: in UTF-8 the command sign takes 3 and the R takes 1, so 4 are replaced.
std::string toggle_help(const persist::settings::ToggleSpec& spec, keys::LabelStyle style) {
  std::string text(spec.help);
  static constexpr std::string_view kGlyphs = "\u2318R";
  if (const auto at = text.find(kGlyphs); at != std::string::npos) {
    text.replace(at, kGlyphs.size(), keys::label("cmd-r", style));
  }
  return text;
}

// Seconds and milliseconds are spelled out; any other kind uses the spec's own word.
std::string field_label(const persist::settings::NumberSpec& spec) {
  using persist::settings::UnitKind;
  std::string_view unit = spec.unit.kind == UnitKind::Seconds        ? "seconds"
                          : spec.unit.kind == UnitKind::Milliseconds ? "milliseconds"
                                                                     : spec.unit.word;
  return fmt::format("{}, {}", spec.label, unit);
}

std::string footer_text() {
  return fmt::format("Saved in {} in the config folder \u00B7 Enter saves \u00B7 Esc cancels",
                     "settings-native.json");
}

}  // namespace dialogs::settings

/*
 * Holds the editable state behind the settings dialog and turns it into saved preferences. The
 * constructor copies the current settings into working_ and gives each number a text row; typing
 * and presets change that text, while switches go straight into working_. Nothing reaches disk
 * until save(), which checks every number, writes the settings and then the log listener's own
 * preferences. Page, status and focus request are left as state for the view to pick up. A running
 * listener locks the rows stored in its file, and read_number, on_toggle, reset and save each
 * respect that.
 */
#include "dialogs/settings/settings_dialog.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "state/settings/settings.h"
#include "ui/global.h"

namespace dialogs::settings {

namespace {

using persist::settings::NUMBERS;
using persist::settings::Settings;
using persist::settings::TOGGLES;

// The order in these tables is the order of the rows on the page. A number's section in its spec
// must agree with the table that lists it: rows are placed by table, but errors and resets go by
// section.
constexpr std::string_view kQuerying[] = {"autoRefresh",        "refreshIntervalSec",
                                          "backgroundSlowdown", "backgroundRefreshIntervalSec",
                                          "concurrency",        "perIpLimit",
                                          "remoteConcurrency",  "queryTimeoutMs",
                                          "queryRetries",       "batchMs"};
constexpr std::string_view kDetails[] = {"detailsIntervalSec", "detailsTimeoutMs",
                                         "tracerouteRounds", "tracerouteMaxHops"};
constexpr std::string_view kRcon[] = {"rconStatusIntervalSec", "rconBotsFreshSec", "rconTimeoutMs",
                                      "consoleLines"};
constexpr std::string_view kLogs[] = {"port", "upnp", "logLines"};
constexpr std::string_view kInternet[] = {
    "steamListLimit", "steamListTimeoutSec", "steamPingConcurrency", "steamPingTimeoutMs",
    "updateCheck",    "updateAutoDownload",  "updateInstallOnQuit"};
constexpr std::string_view kHistory[] = {"historyRecord", "viewedAfterSec"};

constexpr std::string_view kTitles[kPageCount] = {"Querying", "Details", "RCON",      "Logs",
                                                  "Internet", "History", "Appearance"};

constexpr std::string_view kInvalid = "Some values are not valid: fix the highlighted fields.";

}  // namespace

// Appearance has an empty span, so section_rows returns no rows for it.
const std::array<std::span<const std::string_view>, kPageCount> SECTION_KEYS = {
    kQuerying, kDetails, kRcon, kLogs, kInternet, kHistory, {}};

std::string_view page_title(std::uint8_t page) {
  return page < kPageCount ? kTitles[page] : std::string_view{};
}

// The dialog keeps a reference to the port, so logs must outlive it. Without a settings global,
// working_ stays as it was initialized, apart from the port and UPnP.
SettingsDialog::SettingsDialog(LogPort& logs) : logs_(logs) {
  if (ui::Global<state::settings::SettingsGlobal>::has())
    working_ = ui::Global<state::settings::SettingsGlobal>::get().settings();
  // The listener's own file is the truth for these two rows.
  working_.port = logs_.port();
  working_.upnp = logs_.upnp();

  numbers_.reserve(NUMBERS.size());
  for (const auto& spec : NUMBERS) {
    NumberRow row{&spec, std::to_string(spec.get(working_)), 0, std::nullopt};
    if (row.has_presets()) {
      row.selected = option_of(row, spec.get(working_));
      // An index equal to the preset count means Custom. The key is pushed directly because
      // add_custom looks the row up in numbers_, where it is not yet present.
      if (row.selected == spec.presets.size()) custom_.push_back(spec.key);
    }
    numbers_.push_back(std::move(row));
  }
  for (const auto& spec : TOGGLES) toggles_.push_back(ToggleRow{&spec});
}

// Returns the preset's position, or the preset count when the value is not among them: with
// presets 5, 10 and 30, the value 10 gives 1 and 7 gives 3.
std::size_t SettingsDialog::option_of(const NumberRow& row, std::uint32_t value) {
  auto presets = row.spec->presets;
  return static_cast<std::size_t>(std::find(presets.begin(), presets.end(), value) -
                                  presets.begin());
}

std::uint16_t SettingsDialog::shown_port() const {
  return logs_.bound_port().value_or(logs_.port());
}

// Parses the row's text into a value or an error message. While the listener runs, a row stored
// elsewhere accepts only the value already in working_: if that is 27500, then 27500 passes and
// 27501 is refused. An index out of range throws.
std::variant<std::uint32_t, std::string> SettingsDialog::read_number(std::size_t index) const {
  const auto& row = numbers_.at(index);
  auto parsed = row.spec->parse(row.text);
  if (const auto* value = std::get_if<std::uint32_t>(&parsed)) {
    if (row.spec->stored_elsewhere && *value != row.spec->get(working_) && running())
      return fmt::format("The listener is running on port {}: stop it in the Log tab first",
                         shown_port());
  }
  return parsed;
}

// Works on a copy, so a failed attempt leaves working_ as it was. Every row is read before
// anything is written, which marks all bad fields at once and keeps a partly valid form off the
// disk.
SettingsDialog::SaveOutcome SettingsDialog::save() {
  Settings copy = working_;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < numbers_.size(); ++i) {
    auto& row = numbers_[i];
    auto result = read_number(i);
    if (const auto* value = std::get_if<std::uint32_t>(&result)) {
      row.spec->set(copy, *value);
      row.error.reset();
      continue;
    }
    row.error = std::get<std::string>(std::move(result));
    // The lowest section wins, and within a section the earlier row, because the comparison is
    // strict. With errors in sections 2, 0 and 0 in that order, the second one is chosen.
    if (!first || row.spec->section < numbers_[*first].spec->section) first = i;
  }
  if (first) {
    const auto& row = numbers_[*first];
    page_ = static_cast<std::uint8_t>(row.spec->section);
    // Keeps the text field open after the error clears; otherwise it would vanish as soon as the
    // typed text became valid, since field_shown would have no reason left to show it.
    if (row.has_presets()) add_custom(row.spec->key);
    status_ = Status{std::string(kInvalid), true};
    focus_ = row.spec->key;
    return SaveOutcome::Invalid;
  }
  // The settings go first; if that write fails, the listener's preferences are not touched.
  auto written = state::settings::save(copy);
  if (!written.ok()) {
    status_ = Status{
        fmt::format("Could not save {}: {}", "settings-native.json", written.error().text()), true};
    return SaveOutcome::Failed;
  }
  if (!running()) {
    // Each write holds every field, so only the last one tells whether logs.json is current.
    std::optional<persist::IoResult> last;
    // The upper bound keeps the cast to 16 bits lossless. 0 and 1024 to 65535 pass, while 80 would
    // not be handed over.
    if ((copy.port == 0 || copy.port >= 1024) && copy.port <= 65535 && copy.port != logs_.port()) {
      logs_.set_port(static_cast<std::uint16_t>(copy.port));
      last = logs_.save_prefs();
    }
    if (copy.upnp != logs_.upnp()) {
      logs_.set_upnp(copy.upnp);
      last = logs_.save_prefs();
    }
    // The log state kept the values of a failed write in memory: a retry writes them again.
    if (!last && logs_owed_) last = logs_.save_prefs();
    // An empty result means the listener's file needed no write, which counts as success. After a
    // failure the settings themselves are already saved; the flag makes the next save() retry this
    // part.
    if (last && !last->ok()) {
      logs_owed_ = true;
      status_ = Status{
          fmt::format("Could not save {}: {}", state::logs::kLogsFile, last->error().text()), true};
      return SaveOutcome::Failed;
    }
    logs_owed_ = false;
  }
  return SaveOutcome::Saved;
}

// No page means all pages. Only the rows and working_ change, so cancelling still discards the
// reset.
void SettingsDialog::reset(std::optional<std::uint8_t> page) {
  if (page && *page >= kAppearancePage) return;  // Appearance has nothing to reset
  const bool run = running();
  const Settings defaults;
  for (auto& row : numbers_) {
    if (page && static_cast<std::uint8_t>(row.spec->section) != *page) continue;
    // A changed value here would be refused by read_number while the listener runs.
    if (row.spec->stored_elsewhere && run) continue;
    const auto value = row.spec->get(defaults);
    row.error.reset();
    row.text = std::to_string(value);
    if (row.has_presets()) {
      row.selected = option_of(row, value);
      if (row.selected < row.spec->presets.size()) remove_custom(row.spec->key);
    }
  }
  const bool all = !page;
  // Tests all first, so the empty optional is not dereferenced.
  const auto on = [&](std::uint8_t p) { return all || *page == p; };
  // Switch defaults are written out by hand here, unlike the numbers, which come from a default
  // Settings. A new switch needs its own line.
  if (on(0)) {
    working_.autoRefresh = true;
    working_.backgroundSlowdown = true;
  }
  if (on(3) && !run) working_.upnp = false;
  if (on(4)) {
    working_.updateCheck = true;
    working_.updateAutoDownload = true;
    working_.updateInstallOnQuit = false;
  }
  if (on(5)) working_.historyRecord = true;

  // Page 5 gives "History defaults restored. Save to apply them."; the early return above keeps
  // Appearance away from this lookup.
  std::string message = all ? std::string("All defaults restored.")
                            : fmt::format("{} defaults restored.", kTitles[*page]);
  std::string_view suffix =
      run && on(3) ? " (The log listener rows stay: it is running.)" : std::string_view{};
  status_ = Status{fmt::format("{} Save to apply them.{}", message, suffix), false};
}

void SettingsDialog::set_text(std::string_view key, std::string_view text) {
  auto* row = find_number(key);
  if (!row) return;
  row->text = std::string(text);
  // Typing never raises an error; it only clears one once the text is right.
  if (!row->error) return;
  // The row pointer points into numbers_, so subtracting the start gives the index read_number
  // expects.
  if (std::holds_alternative<std::string>(
          read_number(static_cast<std::size_t>(row - numbers_.data()))))
    return;
  row->error.reset();
  const bool any = std::any_of(numbers_.begin(), numbers_.end(),
                               [](const NumberRow& r) { return r.error.has_value(); });
  // The status goes only when no row has an error left, and an informational one, such as the
  // message from reset, stays.
  if (!any && status_ && status_->error) status_.reset();
}

// The index after the last preset is Custom: with three presets, 0 to 2 pick one, 3 opens the
// field with its text kept and asks for focus, and 4 is ignored.
void SettingsDialog::choose(std::string_view key, std::size_t index) {
  auto* row = find_number(key);
  if (!row || !row->has_presets() || index > row->spec->presets.size()) return;
  row->selected = index;
  if (index < row->spec->presets.size()) {
    remove_custom(key);
    set_text(key, std::to_string(row->spec->presets[index]));
  } else {
    add_custom(key);
    focus_ = row->spec->key;
  }
}

void SettingsDialog::on_toggle(std::string_view key, bool checked) {
  auto it = std::find_if(toggles_.begin(), toggles_.end(),
                         [&](const ToggleRow& t) { return t.spec->key == key; });
  if (it == toggles_.end()) return;
  const auto& spec = *it->spec;
  // Setting the value it already has is allowed while the listener runs; only a real change is
  // refused, and working_ then keeps the old value.
  if (spec.stored_elsewhere && checked != spec.get(working_) && running()) {
    status_ = Status{fmt::format("The log listener is running on port {}: stop it in the Log tab "
                                 "to change UPnP.",
                                 shown_port()),
                     true};
    return;
  }
  spec.set(working_, checked);
  status_.reset();
}

void SettingsDialog::select_section(std::uint8_t index) {
  if (index < kPageCount) page_ = index;
}

// The returned pointers refer to elements of toggles_ and numbers_, so they hold only while those
// vectors are not resized. A key found in neither is skipped.
std::vector<RowRef> SettingsDialog::section_rows(std::uint8_t page) const {
  std::vector<RowRef> rows;
  if (page >= kPageCount) return rows;
  for (auto key : SECTION_KEYS[page]) {
    auto t = std::find_if(toggles_.begin(), toggles_.end(),
                          [&](const ToggleRow& r) { return r.spec->key == key; });
    if (t != toggles_.end()) {
      rows.emplace_back(&*t);
    } else if (const auto* n = number(key)) {
      rows.emplace_back(n);
    }
  }
  return rows;
}

// A row with presets shows its text field only in custom mode or while it has an error to correct.
bool SettingsDialog::field_shown(const NumberRow& row) const {
  return !row.has_presets() || row.error || is_custom(row.spec->key);
}

bool SettingsDialog::page_has_error(std::uint8_t page) const {
  return std::any_of(numbers_.begin(), numbers_.end(), [&](const NumberRow& r) {
    return r.error && static_cast<std::uint8_t>(r.spec->section) == page;
  });
}

const NumberRow* SettingsDialog::number(std::string_view key) const {
  auto it = std::find_if(numbers_.begin(), numbers_.end(),
                         [&](const NumberRow& r) { return r.spec->key == key; });
  return it == numbers_.end() ? nullptr : &*it;
}

// Casting const away is sound because this overload runs on a non-const object.
NumberRow* SettingsDialog::find_number(std::string_view key) {
  return const_cast<NumberRow*>(std::as_const(*this).number(key));
}

bool SettingsDialog::is_custom(std::string_view key) const {
  return std::find(custom_.begin(), custom_.end(), key) != custom_.end();
}

void SettingsDialog::add_custom(std::string_view key) {
  if (!is_custom(key)) {
    // Takes the key from the spec rather than the argument, so the entry does not depend on how
    // long the caller's text lives.
    if (const auto* row = number(key)) custom_.push_back(row->spec->key);
  }
}

void SettingsDialog::remove_custom(std::string_view key) {
  std::erase(custom_, key);
}

// Hands the request over once and clears it, so a second call returns nothing and focus is not
// pulled back to the field.
std::optional<std::string_view> SettingsDialog::take_focus_request() {
  return std::exchange(focus_, std::nullopt);
}

}  // namespace dialogs::settings

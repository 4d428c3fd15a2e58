#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dialogs/settings/log_port.h"
#include "persist/settings/settings.h"

namespace dialogs::settings {

inline constexpr std::uint8_t kPageCount = 7;  // six sections and Appearance
inline constexpr std::uint8_t kAppearancePage = 6;

// The keys of each page in display order.
extern const std::array<std::span<const std::string_view>, kPageCount> SECTION_KEYS;

std::string_view page_title(std::uint8_t page);

// One numeric setting: the text of its field, the selected drop-down option (when the row
// has presets) and the message of the last failed check.
struct NumberRow {
  const persist::settings::NumberSpec* spec;
  std::string text;
  std::size_t selected = 0;
  std::optional<std::string> error;

  bool has_presets() const { return !spec->presets.empty(); }
};

struct ToggleRow {
  const persist::settings::ToggleSpec* spec;
};

struct Status {
  std::string text;
  bool error = false;
  bool operator==(const Status&) const = default;
};

using RowRef = std::variant<const ToggleRow*, const NumberRow*>;

// The settings dialog's state: a private working copy that nothing outside sees until Save.
class SettingsDialog {
 public:
  enum class SaveOutcome : std::uint8_t { Invalid, Failed, Saved };

  explicit SettingsDialog(LogPort& logs);

  // The checked value of a number row, or the text of what is wrong with it.
  std::variant<std::uint32_t, std::string> read_number(std::size_t row) const;
  // Saved means the dialog should now be closed; Failed keeps it open with the write error
  // of settings-native.json or of logs.json in the status.
  SaveOutcome save();
  // Defaults into the controls of one page, or of all pages when absent. Writes nothing.
  void reset(std::optional<std::uint8_t> page);

  // The field's text changed; a row with an error is checked again.
  void set_text(std::string_view key, std::string_view text);
  // A drop-down option was chosen: a preset, or the last option for a custom value.
  void choose(std::string_view key, std::size_t index);
  void on_toggle(std::string_view key, bool checked);
  void select_section(std::uint8_t index);

  std::vector<RowRef> section_rows(std::uint8_t page) const;
  // Whether a row with presets shows its number field beside the drop-down.
  bool field_shown(const NumberRow& row) const;
  bool page_has_error(std::uint8_t page) const;

  const std::vector<NumberRow>& numbers() const { return numbers_; }
  const std::vector<ToggleRow>& toggles() const { return toggles_; }
  const NumberRow* number(std::string_view key) const;
  const persist::settings::Settings& working() const { return working_; }
  const std::optional<Status>& status() const { return status_; }
  std::uint8_t page() const { return page_; }
  bool is_custom(std::string_view key) const;
  // The key of the row whose field should take keyboard focus next; taken once.
  std::optional<std::string_view> take_focus_request();

 private:
  bool running() const { return logs_.listener() != ListenerState::Off; }
  std::uint16_t shown_port() const;
  NumberRow* find_number(std::string_view key);
  void add_custom(std::string_view key);
  void remove_custom(std::string_view key);
  static std::size_t option_of(const NumberRow& row, std::uint32_t value);

  LogPort& logs_;
  std::vector<NumberRow> numbers_;
  std::vector<ToggleRow> toggles_;
  std::vector<std::string_view> custom_;
  std::optional<Status> status_;
  persist::settings::Settings working_;
  std::uint8_t page_ = 0;
  std::optional<std::string_view> focus_;
  // A write of logs.json failed: the next Save writes it even when nothing changed.
  bool logs_owed_ = false;
};

}  // namespace dialogs::settings

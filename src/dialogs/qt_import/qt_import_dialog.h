#pragma once

#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialogs/dialog_view.h"
#include "dialogs/qt_settings/qt_settings.h"
#include "model/server/entry.h"

namespace kit::button {
class Button;
}
namespace kit::checkbox {
class Checkbox;
}
namespace kit::select {
class Select;
}
namespace kit::text_input {
class TextInput;
}
namespace state::browser {
class Browser;
}

namespace dialogs::qt_import {

struct Idle {};
struct Loading {};
struct Failed {
  std::string message;
};
struct Loaded {
  qt_settings::QtSettings settings;
};
struct Imported {
  std::string message;
};
using ImportState = std::variant<Idle, Loading, Failed, Loaded, Imported>;

inline constexpr const char* kNotFound = "Qelmar settings.ini not found. Enter its path.";

// "Found 2 servers (1 with aliases, 0 with notes, 1 group); 0 already in your list."
std::string summary_line(const qt_settings::QtSettings& settings,
                         const std::vector<model::server::Entry>& favorites);
// "Import 3 servers", or "Import" when nothing is new.
std::string submit_label(std::uint64_t new_servers);
// "1 entry skipped (invalid address or duplicate in the Qt list)."
std::string skipped_text(std::uint64_t skipped);

// Copies the predecessor's server list into the favourites: new servers with the engine the
// user picks, empty details of existing favourites filled in (a value that exists is never
// replaced), and Hide Offline when the predecessor had it on. The file is only read, off
// the UI thread; opening the dialog records the offer in servers.json.
class QtImportDialog : public DialogView {
  Q_OBJECT
 public:
  // Builds the dialog over `layer`, starts reading the located settings file and focuses
  // the path field.
  QtImportDialog(state::browser::Browser* browser, QWidget* layer);
  ~QtImportDialog() override;

  // Reads the file named in the path field (the previous read's result is dropped).
  void load();
  // Merges the loaded servers into the favourites.
  void import();

  const ImportState& state() const { return state_; }
  const std::optional<std::filesystem::path>& history_path() const { return history_path_; }
  bool turn_on_hide_offline() const { return turn_on_hide_offline_; }
  kit::text_input::TextInput* path_input() const { return path_input_; }
  kit::button::Button* read_button() const { return read_; }
  kit::select::Select* engine() const { return engine_; }
  kit::checkbox::Checkbox* hide_offline_box() const { return hide_offline_; }
  kit::button::Button* cancel_button() const { return cancel_; }
  kit::button::Button* submit_button() const { return submit_; }
  kit::button::Button* history_button() const { return history_; }
  QWidget* summary() const { return summary_; }
  QWidget* footer_status() const { return status_; }
  QWidget* skipped_hint() const { return skipped_hint_; }

 private:
  void apply_read(qlm_core::Result<qt_settings::QtSettings, std::string> result);
  void redraw();

  QPointer<state::browser::Browser> browser_;
  std::optional<std::filesystem::path> history_path_;
  ImportState state_ = Idle{};
  // The running read; replacing or dropping it drops its result.
  std::unique_ptr<QObject> task_;
  bool turn_on_hide_offline_ = true;

  kit::text_input::TextInput* path_input_ = nullptr;
  kit::button::Button* read_ = nullptr;
  QWidget* summary_ = nullptr;
  QWidget* skipped_hint_ = nullptr;
  QWidget* merge_hint_ = nullptr;
  QWidget* engine_row_ = nullptr;
  kit::select::Select* engine_ = nullptr;
  kit::checkbox::Checkbox* hide_offline_ = nullptr;
  QWidget* status_ = nullptr;
  kit::button::Button* cancel_ = nullptr;
  kit::button::Button* submit_ = nullptr;
  kit::button::Button* history_ = nullptr;
};

}  // namespace dialogs::qt_import

#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/history/qt.h"
#include "dialogs/dialog_view.h"
#include "kit/accessible.h"
#include "services/history/recorder.h"
#include "services/stream.h"

namespace kit::button {
class Button;
}
namespace kit::text_input {
class TextInput;
}
namespace qlm_core::runtime {
class Runtime;
}
namespace state::browser {
class Browser;
}

namespace dialogs::qt_history {

class ProgressBar;

struct Idle {};
struct Reading {};
struct Failed {
  std::string message;
};
struct Scanned {
  qlm_core::history::qt::Scan scan;
};
struct Importing {
  qlm_core::history::qt::Scan scan;
  std::optional<qlm_core::history::qt::ImportProgress> progress;
  bool stopping = false;
};
struct Done {
  qlm_core::history::qt::ImportStats stats;
};
using Phase = std::variant<Idle, Reading, Failed, Scanned, Importing, Done>;

inline constexpr const char* kNotFound =
    "Qelmar history (qlm_analytics.db) not found. Enter its path.";
inline constexpr const char* kHistoryOff =
    "History is off in this run (QLM_NO_HISTORY or a perf run): nothing to import into.";
inline constexpr const char* kExplain =
    "Samples become 5-minute averages (last 14 days) and hourly averages (up to 400 days); raw "
    "samples are not copied, so the result is a small fraction of this file. The old file is "
    "opened read-only and never changed. Importing again only adds what is new.";

// Where the dialog's work goes: the hub's runtime and history recorder (none when history
// is off in this run), and how dates are written.
struct Backend {
  qlm_core::runtime::Runtime* runtime = nullptr;
  std::shared_ptr<services::history::Recorder> recorder;
  std::function<std::string(std::int64_t)> date;  // default: the local calendar date
  static Backend from_services();
};

// Copies the predecessor's latency, player and map history into history.sqlite: reads the
// file to show what it holds, imports it on request with its progress, stops after the
// current chunk, and continues a stopped import later. The scan runs on a worker thread and
// the import on the runtime's blocking pool; the UI thread only applies their results.
class QtHistoryDialog : public DialogView {
  Q_OBJECT
 public:
  // Builds the dialog over `layer`, reads the located file when history is on and focuses
  // the path field; opening is recorded in servers.json.
  QtHistoryDialog(state::browser::Browser* browser, QWidget* layer,
                  Backend backend = Backend::from_services());
  ~QtHistoryDialog() override;

  void start_read();
  void start_import();
  void stop();
  // Stops a running import (after its current chunk) and closes the dialog.
  void close();
  void apply_scan_result(qlm_core::Result<qlm_core::history::qt::Scan, std::string> result);
  void apply_import_event(services::history::ImportEvent event);

  const Phase& phase() const { return phase_; }
  const std::optional<qlm_core::history::qt::Scan>& last_scan() const { return last_scan_; }
  bool history_on() const { return history_on_; }
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
  kit::text_input::TextInput* path_input() const { return path_input_; }
  kit::button::Button* read_button() const { return read_; }
  // Stop while importing, else Cancel or Close: one button, so the focus stays on it.
  kit::button::Button* close_button() const { return close_; }
  kit::button::Button* submit_button() const { return submit_; }
  QWidget* summary() const { return summary_; }
  QWidget* detail() const { return detail_; }
  QWidget* explain() const { return explain_; }
  QWidget* progress_block() const { return progress_block_; }
  ProgressBar* progress_bar() const { return bar_; }
  QWidget* progress_label() const { return progress_text_; }

 private:
  void redraw();

  Backend backend_;
  bool history_on_ = false;
  std::optional<qlm_core::history::qt::Scan> last_scan_;
  Phase phase_ = Idle{};
  // The running scan's wait; replacing or dropping it drops the result.
  std::unique_ptr<QObject> task_;
  std::shared_ptr<std::atomic<bool>> cancel_;

  kit::text_input::TextInput* path_input_ = nullptr;
  kit::button::Button* read_ = nullptr;
  QWidget* summary_ = nullptr;
  QWidget* detail_ = nullptr;
  QWidget* explain_ = nullptr;
  QWidget* progress_block_ = nullptr;
  ProgressBar* bar_ = nullptr;
  QWidget* progress_text_ = nullptr;
  kit::button::Button* close_ = nullptr;
  kit::button::Button* submit_ = nullptr;
  // The import's events; the one loop stops with the dialog or when another replaces it.
  services::Streams events_;
};

// The import's progress bar: a rounded track with the done fraction filled.
class ProgressBar : public QWidget, public kit::AccessibleSource {
 public:
  explicit ProgressBar(QWidget* parent = nullptr);
  void set_fraction(float fraction);
  float fraction() const { return fraction_; }
  QSize sizeHint() const override;
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float fraction_ = 0;
};

}  // namespace dialogs::qt_history

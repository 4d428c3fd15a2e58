#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/stream.h"
#include "services/update/cancel.h"
#include "services/update/check.h"
#include "services/update/download.h"
#include "services/update/install.h"
#include "services/update/pipeline.h"
#include "ui/entity.h"
#include "ui/global.h"

namespace state::update {

struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Downloading {
  std::string version;
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 while not yet known
  bool operator==(const Downloading&) const = default;
};
struct Verifying {
  std::string version;
  bool operator==(const Verifying&) const = default;
};
struct Ready {
  services::update::install::Staged staged;
  bool later = false;  // "Later" chosen in the status-bar notice
  bool operator==(const Ready&) const = default;
};
struct Installing {
  std::string version;
  bool operator==(const Installing&) const = default;
};
struct Failed {
  std::string version;
  std::string error;
  bool operator==(const Failed&) const = default;
};
struct Manual {
  std::string version;
  std::string reason;
  bool operator==(const Manual&) const = default;
};
using Step = std::variant<Idle, Downloading, Verifying, Ready, Installing, Failed, Manual>;

// What the last check the user asked for has to say.
struct CheckNote {
  enum class Kind { None, Requested, UpToDate, Failed } kind = Kind::None;
  std::string error;
  bool operator==(const CheckNote&) const = default;
};

// What one run supplies; tests replace the clock, the quit call, the detection and the
// waits.
struct Options {
  std::string app_version;
  std::function<services::update::install::InstallKind()> detect =
      &services::update::install::detect;
  std::function<std::uint64_t()> now;  // Unix seconds; the system clock when empty
  std::function<void()> quit;          // QCoreApplication::quit when empty
  std::function<std::uint32_t()> pid;  // the process the helper waits for; this one when empty
  std::chrono::milliseconds hourly{3600000};
  services::update::download::Timing timing;
};

// "Downloading {}…" or "Downloading {}… {} of {} ({} %)".
std::string progress_text(std::string_view version, std::uint64_t done, std::uint64_t total);
// "{} KB" rounded up below a million bytes, else "{} MB" with one decimal.
std::string size_text(std::uint64_t bytes);

// The application-wide state of the self-update: the daily check and what it found, the
// step of the current update and the user's choices. Reached as ui::Global<UpdateState>.
// All of it lives on the UI thread; the check and the pipeline run on the runtime.
class UpdateState : public ui::Entity {
  Q_OBJECT
 public:
  // Creates the state once (later calls return the existing one): sets the update log's
  // file, detects the install kind, removes leftovers, loads update-check.json, observes the
  // settings, hooks the quit, checks when a day has passed, and starts the hourly timer.
  static std::shared_ptr<UpdateState> init(const std::filesystem::path& config_dir,
                                           Options options);

  const services::update::install::InstallKind& kind() const { return kind_; }
  const Step& step() const { return step_; }
  const services::update::CheckState& check() const { return check_; }
  const CheckNote& check_note() const { return check_note_; }
  const std::optional<std::string>& restart_prompt() const { return restart_prompt_; }
  const std::optional<std::string>& cancelled() const { return cancelled_; }
  bool checking() const { return checking_; }
  bool check_enabled() const { return check_enabled_; }
  bool auto_download() const { return auto_download_; }
  bool install_on_quit() const { return install_on_quit_; }
  bool has_key() const { return has_key_; }
  bool restart_confirmed() const { return restart_confirmed_; }
  std::uint64_t generation() const { return generation_; }
  const std::string& app_version() const { return options_.app_version; }

  void check_now(bool user);
  void start();
  void cancel_download();
  void dismiss();
  void request_restart(const std::vector<std::string>& busy);
  void confirm_restart();
  void cancel_restart();
  void install_later();
  void install_now();
  // Why the release can only be installed by hand; nothing when the in-app update works.
  std::optional<std::string> manual_reason(const services::update::Release& release) const;
  // Whether the release is newer than this copy.
  bool newer(const services::update::Release& release) const;

  // Applies a pipeline event of a run; events of other runs are dropped.
  void apply_event(const services::update::pipeline::Event& event, std::uint64_t generation);
  // Runs the quit hook now (the application calls it as it quits).
  void install_on_quit_hook();

  UpdateState(const std::filesystem::path& config_dir, Options options,
              services::update::install::InstallKind kind, bool has_key);

 private:
  void apply_check(std::optional<qlm_core::Result<services::update::Release, std::string>> result);
  void maybe_auto_download();
  void save_check();
  void settings_changed();
  void hourly_tick();
  bool check_due() const;
  std::uint64_t now() const;
  std::uint32_t helper_pid() const;
  std::filesystem::path log_file() const { return config_dir_ / "update.log"; }

  std::filesystem::path config_dir_;
  Options options_;
  services::update::install::InstallKind kind_;
  Step step_ = Idle{};
  services::update::CheckState check_;
  std::optional<std::string> cancelled_;
  std::optional<std::string> restart_prompt_;
  CheckNote check_note_;
  std::optional<services::update::CancelSender> cancel_;
  std::uint64_t generation_ = 0;
  bool checking_ = false;
  bool check_enabled_ = true;
  bool auto_download_ = true;
  bool install_on_quit_ = false;
  bool has_key_ = false;
  bool restart_confirmed_ = false;
  QTimer hourly_;
  services::Streams streams_{this};
};

}  // namespace state::update

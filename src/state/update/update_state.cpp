/*
 * Drives the program's own update from a version check to the launch of what was downloaded. init
 * builds the one shared object; a check's result goes through apply_check, which may let
 * maybe_auto_download call start. start runs the pipeline on the services runtime, and its events
 * return through apply_event to move step_ towards Ready, Manual, Failed or Idle. From Ready,
 * install_now or the quit hook launches the staged update. A generation counter ties events to the
 * download that sent them.
 */
#include "state/update/update_state.h"

#include <unistd.h>

#include <fmt/format.h>
#include <QCoreApplication>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdlib>

#include "persist/files.h"
#include "services/services.h"
#include "services/spawn.h"
#include "services/update/log.h"
#include "services/update/policy.h"
#include "services/update/trust.h"
#include "services/update/version.h"
#include "state/settings/settings.h"

namespace state::update {

namespace upd = services::update;

namespace {

std::string file_kind_text(const upd::install::InstallKind& kind) {
  return kind.archive_kind().value_or("manual updates");
}

bool test_auto_restart() {
  const char* url = std::getenv("QLM_UPDATE_URL");
  const char* restart = std::getenv("QLM_UPDATE_AUTO_RESTART");
  return url && *url && restart && std::string_view(restart) == "1";
}

// The pointer goes into the given step and dangles once that step is assigned anew, so copy the
// string first. Steps other than Downloading and Verifying give null.
const std::string* step_version(const Step& step) {
  if (auto* d = std::get_if<Downloading>(&step)) return &d->version;
  if (auto* v = std::get_if<Verifying>(&step)) return &v->version;
  return nullptr;
}

}  // namespace

// Kilobytes round up, so one byte shows as "1 KB" and 999,999 as "1000 KB"; from 1,000,000 on it
// is megabytes with one decimal, starting at "1.0 MB".
std::string size_text(std::uint64_t bytes) {
  if (bytes <= 999999) return fmt::format("{} KB", (bytes + 999) / 1000);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1000000.0);
}

// A zero total shows no sizes, which also avoids dividing by it. The percentage is cut, not
// rounded: 1,500,000 of 4,000,000 gives "1.5 MB of 4.0 MB (37 %)".
std::string progress_text(std::string_view version, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return fmt::format("Downloading {}\u2026", version);
  return fmt::format("Downloading {}\u2026 {} of {} ({} %)", version, size_text(done),
                     size_text(total), done * 100 / total);
}

UpdateState::UpdateState(const std::filesystem::path& config_dir, Options options,
                         upd::install::InstallKind kind, bool has_key)
    : config_dir_(config_dir),
      options_(std::move(options)),
      kind_(std::move(kind)),
      check_(upd::load(config_dir)),
      has_key_(has_key) {
  const auto settings = state::settings::current_settings();
  if (ui::Global<state::settings::SettingsGlobal>::has()) {
    check_enabled_ = settings.updateCheck;
    auto_download_ = settings.updateAutoDownload;
    install_on_quit_ = settings.updateInstallOnQuit;
    connect(ui::Global<state::settings::SettingsGlobal>::handle().get(),
            &state::settings::SettingsGlobal::changed, this, [this] { settings_changed(); });
  }
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { install_on_quit_hook(); });
  }
  hourly_.setInterval(options_.hourly);
  connect(&hourly_, &QTimer::timeout, this, [this] { hourly_tick(); });
}

// A second call returns the existing object and ignores its arguments. The log path is set before
// the first log line, and options is read before it is moved into the object.
std::shared_ptr<UpdateState> UpdateState::init(const std::filesystem::path& config_dir,
                                               Options options) {
  if (ui::Global<UpdateState>::has()) return ui::Global<UpdateState>::handle();
  upd::log::set_path(config_dir / "update.log");
  auto kind = options.detect();
  upd::install::cleanup_leftovers(kind);
  const bool has_key = !upd::trust::trusted_keys().empty();
  upd::log::line(
      fmt::format("Tarvik {} started ({}; {})", options.app_version, file_kind_text(kind),
                  has_key ? "update key built in" : "no update key: manual updates only"));
  auto state =
      std::make_shared<UpdateState>(config_dir, std::move(options), std::move(kind), has_key);
  if (state->check_enabled_ && state->check_due()) state->check_now(false);
  state->maybe_auto_download();
  state->hourly_.start();
  ui::Global<UpdateState>::set(state);
  return state;
}

std::uint32_t UpdateState::helper_pid() const {
  return options_.pid ? options_.pid() : static_cast<std::uint32_t>(::getpid());
}

std::uint64_t UpdateState::now() const {
  if (options_.now) return options_.now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// A last check in the future, as after the clock was set back, counts as due. Otherwise a full day
// must pass: after a check at 1,000,000, the time 1,086,399 is too early and 1,086,400 is due.
bool UpdateState::check_due() const {
  const std::uint64_t t = now();
  return t < check_.last_check || t - check_.last_check >= 86400;
}

bool UpdateState::newer(const upd::Release& release) const {
  return upd::is_newer(release.version, options_.app_version);
}

void UpdateState::hourly_tick() {
  if (check_enabled_ && check_due()) check_now(false);
}

void UpdateState::settings_changed() {
  const auto s = state::settings::current_settings();
  // The signal fires for every settings save, so one that leaves these three switches alone must
  // not start a check or a redraw.
  if (s.updateCheck == check_enabled_ && s.updateAutoDownload == auto_download_ &&
      s.updateInstallOnQuit == install_on_quit_) {
    return;
  }
  check_enabled_ = s.updateCheck;
  auto_download_ = s.updateAutoDownload;
  install_on_quit_ = s.updateInstallOnQuit;
  if (check_enabled_ && check_due()) check_now(false);
  maybe_auto_download();
  notify();
}

// Runs at start-up, after a settings change and after each check, so it must tolerate repeated
// calls. Any step but Idle stops it, which also means a failed download is not retried by itself.
void UpdateState::maybe_auto_download() {
  if (!check_enabled_ || !auto_download_ || !std::holds_alternative<Idle>(step_)) return;
  if (!check_.latest || !newer(*check_.latest)) return;
  const auto& version = check_.latest->version;
  // A dismissed version is kept in the saved check, a cancelled one only in this object, so a
  // cancelled download may start again in the next run.
  if (check_.dismissed == version || cancelled_ == version) return;
  if (manual_reason(*check_.latest)) return;
  upd::log::line(fmt::format("downloading {} automatically", version));
  start();
}

// The note is set before the checking_ test, so a user who asks while an automatic check runs gets
// that check's answer instead of a second request.
void UpdateState::check_now(bool user) {
  if (user) {
    check_note_ = CheckNote{CheckNote::Kind::Requested, {}};
    notify();
  }
  if (checking_) return;
  checking_ = true;
  services::spawn<qlm_core::Result<upd::Release, std::string>>(
      this, upd::check(upd::url(), options_.app_version, upd::offer_kinds(kind_)),
      [this](auto result) { apply_check(std::move(result)); });
}

void UpdateState::apply_check(std::optional<qlm_core::Result<upd::Release, std::string>> result) {
  checking_ = false;
  // No result leaves last_check untouched, so a check that was due stays due for the next hourly
  // tick.
  if (!result) {
    notify();
    return;
  }
  const bool requested = check_note_.kind == CheckNote::Kind::Requested;
  if (!*result) {
    upd::log::line(fmt::format("check failed: {}", result->error()));
    // A failure counts as a check too, so automatic checks wait a day before trying again; the
    // release found earlier is kept.
    check_.last_check = now();
    save_check();
    if (requested) check_note_ = CheckNote{CheckNote::Kind::Failed, result->error()};
  } else {
    const upd::Release& release = **result;
    upd::log::line(fmt::format("check: latest is {}{}", release.version,
                               release.signed_sums ? " (signed)" : ""));
    check_.last_check = now();
    check_.latest = release;
    if (requested) {
      if (newer(release)) {
        check_note_ = CheckNote{};
        // Asking by hand lifts an earlier dismissal, which an automatic check leaves in place. It
        // is cleared before save_check so the file agrees.
        check_.dismissed.reset();
      } else {
        check_note_ = CheckNote{CheckNote::Kind::UpToDate, {}};
      }
    }
    save_check();
  }
  maybe_auto_download();
  notify();
}

void UpdateState::save_check() {
  if (auto saved = upd::save(config_dir_, check_); !saved) {
    upd::log::line(fmt::format("could not save {}: {}", upd::kCheckFile,
                               persist::io_kind_text(saved.error().code)));
  }
}

// Failed and Manual can be started again, while a running download, a staged update or a launched
// one blocks the call. Starting also clears the cancelled mark.
void UpdateState::start() {
  const bool startable = std::holds_alternative<Idle>(step_) ||
                         std::holds_alternative<Failed>(step_) ||
                         std::holds_alternative<Manual>(step_);
  if (!startable || !check_.latest || !newer(*check_.latest)) return;
  const std::string version = check_.latest->version;
  cancelled_.reset();
  // The callback below keeps this number, so events still queued from an earlier download no
  // longer match once a new one starts.
  const std::uint64_t generation = ++generation_;
  upd::CancelReceiver receiver;
  cancel_.emplace(receiver);
  step_ = Downloading{version, 0, 0};

  auto [sender, events] = qlm_core::runtime::make_channel<upd::pipeline::Event>();
  upd::pipeline::Inputs inputs{upd::url(),
                               options_.app_version,
                               kind_,
                               upd::trust::trusted_keys(),
                               upd::install::cache_dir() / "updates",
                               receiver,
                               std::move(sender),
                               options_.timing};
  asio::co_spawn(services::services()->runtime().executor(), upd::pipeline::run(std::move(inputs)),
                 asio::detached);
  streams_.start<upd::pipeline::Event>({
      .receiver = std::move(events),
      // The download reports every chunk; a frame's worth is applied at once, and of a run
      // of progress reports only the last counts.
      .period = std::chrono::milliseconds(8),
      .on_batch =
          [this, generation](std::vector<upd::pipeline::Event> batch) {
            // Only neighbouring progress reports are merged: of Progress, Progress, Verifying the
            // second and third are applied, in that order.
            for (std::size_t i = 0; i < batch.size(); ++i) {
              const bool superseded = i + 1 < batch.size() &&
                                      std::holds_alternative<upd::pipeline::Progress>(batch[i]) &&
                                      std::holds_alternative<upd::pipeline::Progress>(batch[i + 1]);
              if (!superseded) apply_event(batch[i], generation);
            }
          },
  });
  notify();
}

void UpdateState::apply_event(const upd::pipeline::Event& event, std::uint64_t generation) {
  if (generation != generation_) return;
  namespace pl = upd::pipeline;
  if (auto* p = std::get_if<pl::Progress>(&event)) {
    if (auto* d = std::get_if<Downloading>(&step_)) {
      // Views redraw only when the line they show changes.
      const bool same = progress_text(d->version, d->done, d->total) ==
                        progress_text(p->version, p->done, p->total);
      *d = Downloading{p->version, p->done, p->total};
      // Going from 1,500,000 to 1,510,000 of 4,000,000 bytes keeps the line at "1.5 MB of 4.0 MB
      // (37 %)", so the numbers are stored without a notify.
      if (!same) notify();
      return;
    }
    step_ = Downloading{p->version, p->done, p->total};
  } else if (auto* v = std::get_if<pl::Verifying>(&event)) {
    step_ = Verifying{v->version};
  } else if (auto* r = std::get_if<pl::Ready>(&event)) {
    cancel_.reset();
    step_ = Ready{r->staged, false};
    if (test_auto_restart()) {
      upd::log::line("test mode: restarting without a click (QLM_UPDATE_AUTO_RESTART)");
      install_now();
      return;
    }
  } else if (auto* m = std::get_if<pl::Manual>(&event)) {
    cancel_.reset();
    step_ = Manual{m->version, m->reason};
  } else if (auto* f = std::get_if<pl::Failed>(&event)) {
    cancel_.reset();
    step_ = Failed{f->version, f->error};
  } else {
    cancel_.reset();
    step_ = Idle{};
  }
  notify();
}

// Signals the pipeline if it still listens, remembers the version so maybe_auto_download does not
// fetch it again, and raises the generation so events already queued are dropped.
void UpdateState::cancel_download() {
  if (cancel_) {
    if (cancel_->has_receiver()) cancel_->cancel();
    cancel_.reset();
  }
  const std::string* version = step_version(step_);
  if (!version) return;
  // Copied before step_ is assigned, as version points into it.
  cancelled_ = *version;
  ++generation_;
  step_ = Idle{};
  upd::log::line("download cancelled by the user");
  notify();
}

// Marks the offered version as dismissed until a different one is found or a check by hand lifts
// it. A running download or a Ready update is kept; only a Failed or Manual step is cleared.
void UpdateState::dismiss() {
  if (!check_enabled_ && check_note_.kind == CheckNote::Kind::None &&
      std::holds_alternative<Idle>(step_)) {
    return;
  }
  if (!check_.latest || !newer(*check_.latest) || check_.dismissed == check_.latest->version) {
    return;
  }
  check_.dismissed = check_.latest->version;
  save_check();
  if (std::holds_alternative<Failed>(step_) || std::holds_alternative<Manual>(step_)) {
    step_ = Idle{};
  }
  notify();
}

void UpdateState::request_restart(const std::vector<std::string>& busy) {
  if (!std::holds_alternative<Ready>(step_)) return;
  if (busy.empty() || restart_confirmed_) {
    install_now();
    return;
  }
  std::string list = busy.front();
  if (busy.size() > 1) {
    list.clear();
    // Commas join all names but the last: a, b, c give "a, b and c", and two names give "a and b".
    for (std::size_t i = 0; i + 1 < busy.size(); ++i) {
      if (i > 0) list += ", ";
      list += busy[i];
    }
    list = fmt::format("{} and {}", list, busy.back());
  }
  restart_prompt_ = fmt::format("Restarting closes {}.", list);
  notify();
}

void UpdateState::confirm_restart() {
  restart_confirmed_ = true;
  restart_prompt_.reset();
  install_now();
}

void UpdateState::cancel_restart() {
  restart_prompt_.reset();
  notify();
}

// The step stays Ready, so the quit hook can still install the update when that setting is on.
void UpdateState::install_later() {
  auto* ready = std::get_if<Ready>(&step_);
  if (!ready) return;
  ready->later = true;
  restart_prompt_.reset();
  notify();
}

void UpdateState::install_now() {
  auto* ready = std::get_if<Ready>(&step_);
  if (!ready) return;
  const upd::install::Staged staged = ready->staged;
  upd::install::LaunchOptions launch{log_file(), upd::install::passthrough_env(), helper_pid(),
                                     true};
  // Launched before quitting, so a failure leaves the program running with the error in step_.
  auto launched = upd::install::launch(staged, launch);
  if (!launched) {
    upd::log::line(launched.error());
    step_ = Failed{staged.version, launched.error()};
    notify();
    return;
  }
  // Set before quitting: aboutToQuit runs the quit hook, which would launch the same update again
  // if the step were still Ready.
  step_ = Installing{staged.version};
  notify();
  if (options_.quit) {
    options_.quit();
  } else {
    QCoreApplication::quit();
  }
}

void UpdateState::install_on_quit_hook() {
  auto* ready = std::get_if<Ready>(&step_);
  if (!ready || !install_on_quit_) return;
  const upd::install::Staged staged = ready->staged;
  upd::log::line(fmt::format("installing {} as the app quits", staged.version));
  upd::install::LaunchOptions launch{log_file(), upd::install::passthrough_env(), helper_pid(),
                                     false};
  auto launched = upd::install::launch(staged, launch);
  if (launched) {
    step_ = Installing{staged.version};
  } else {
    // Quitting is not delayed, but the reason stays in the update log.
    upd::log::line(
        fmt::format("could not install {} as the app quits: {}", staged.version, launched.error()));
  }
}

// None means the update can go ahead within the program. A reason the pipeline gave for this same
// version comes first, then the kind of installation, then the key; with a key, a release without
// signed sums still has to be installed by hand.
std::optional<std::string> UpdateState::manual_reason(const upd::Release& release) const {
  if (auto* m = std::get_if<Manual>(&step_); m && m->version == release.version) return m->reason;
  if (kind_.manual()) return kind_.describe();
  if (has_key_) {
    if (release.signed_sums) return std::nullopt;
    return std::string(
        "This release is not signed for in-app updates. Download it and install it by hand.");
  }
  return std::string(
      "This copy has no update key yet. Download the new version and install it by hand.");
}

}  // namespace state::update

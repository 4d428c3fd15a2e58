/*
 * Keeps the master choice and the directory together and turns them into the fetch specs held in
 * the shared Book. Construction loads the file, then the cached or built-in directory, fills the
 * Book and starts a fetch if the copy is old; the timer repeats that check. Every change of file,
 * directory or region ends in apply_specs, and MastersEvent goes out only when that reports a
 * difference. The Book is read and written under its mutex, while the other members are used
 * without a lock.
 */
#include "state/masters/masters_state.h"

#include <fmt/format.h>

#include <cstdio>

#include "localtime/localtime.h"
#include "services/spawn.h"

namespace state::masters {

namespace {

using sources::directory::Directory;

std::int64_t system_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock before 1970 reads as 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void log_line(const std::string& text) {
  std::fprintf(stderr, "[masters] %s\n", text.c_str());
}

// The age limit itself is already stale: 21599 is fresh, 21600 is not. A negative age, from a
// clock set back after the time was stored, also counts as stale, so a future stamp cannot block
// fetching.
bool fresh(std::int64_t age) {
  return age >= 0 && age < kDirectoryMaxAge;
}

}  // namespace

MastersState::MastersState(std::filesystem::path config_dir, MastersEnv env, QObject* parent)
    : ui::Entity(parent), config_dir_(std::move(config_dir)), env_(std::move(env)) {
  auto loaded = persist::masters::load_file(config_dir_);
  if (loaded.error) {
    log_line(*loaded.error);
    file_error_ = loaded.error;
  }
  file_ = std::move(loaded.file);
  // The copy is only noted here and made by the first save, just before the file is overwritten; a
  // run that saves nothing leaves the damaged file in place.
  copy_owed_ = loaded.damaged;

  if (auto cached = sources::directory::load_cache(config_dir_)) {
    directory_ = std::move(cached->second);
    origin_ = {DirectoryOrigin::Kind::Cached, cached->first};
  } else {
    auto builtin = sources::directory::parse(sources::directory::builtin_text());
    // If the built-in text does not parse, directory_ stays empty and only custom masters give
    // rows.
    if (builtin) directory_ = std::move(*builtin);
    origin_ = {DirectoryOrigin::Kind::BuiltIn, 0};
  }
  // The result is dropped because nobody can have subscribed to events_ during construction. It
  // comes before the fetch so that the Book has specs while the answer is awaited.
  apply_specs();

  if (origin_.kind == DirectoryOrigin::Kind::BuiltIn || !fresh(now() - origin_.at)) {
    fetch_directory();
  }
  hourly_.setInterval(static_cast<int>(env_.hour.count()));
  connect(&hourly_, &QTimer::timeout, this, [this] { hourly_check(); });
  hourly_.start();
}

std::int64_t MastersState::now() const {
  return env_.now ? std::max<std::int64_t>(0, env_.now()) : system_seconds();
}

void MastersState::hourly_check() {
  const auto t = now();
  if (origin_.kind != DirectoryOrigin::Kind::BuiltIn && fresh(t - origin_.at)) return;
  // checked_at_ is set when a fetch starts, whatever its outcome, so a failed one is not repeated
  // at each tick. With hourly ticks, a failure at 0 s is tried again at the first tick from 21600
  // s on.
  if (checked_at_ && fresh(t - *checked_at_)) return;
  fetch_directory();
}

void MastersState::fetch_directory() {
  if (fetching_ || !env_.runtime) return;
  fetching_ = true;
  checked_at_ = now();
  services::spawn_on<FetchOutcome>(
      *env_.runtime, this, sources::directory::fetch(sources::directory::api_url()),
      [this, keep = env_.keep_alive](std::optional<FetchOutcome> outcome) {
        apply_fetch(std::move(outcome));
      });
  notify();
}

// The outcome has two layers: an empty optional means the fetch ended without a result, and an
// error inside it means the fetch itself failed. Both keep the directory and origin in use and set
// only the error that directory_line shows.
void MastersState::apply_fetch(std::optional<FetchOutcome> outcome) {
  fetching_ = false;
  if (!outcome) {
    directory_error_ = "cancelled";
  } else if (!*outcome) {
    log_line(fmt::format("directory unavailable: {}", outcome->error()));
    directory_error_ = outcome->error();
  } else {
    auto& [answer, directory] = **outcome;
    const auto t = now();
    // A failed cache write is only logged; the fetched directory is used in this run all the same.
    if (auto cached = sources::directory::save_cache(config_dir_, t, answer); !cached) {
      log_line(fmt::format("could not cache the directory: {}", cached.error()));
    }
    directory_ = std::move(directory);
    origin_ = {DirectoryOrigin::Kind::Fetched, t};
    directory_error_.reset();
    if (apply_specs()) events_.publish(MastersEvent{});
  }
  notify();
}

std::pair<std::string, bool> MastersState::directory_line() const {
  if (fetching_) return {"Checking the directory…", false};
  const bool built_in = origin_.kind == DirectoryOrigin::Kind::BuiltIn;
  // For the built-in copy this age counts from 1970 and means nothing; both built-in branches
  // return texts without it.
  const auto age = local_time::ago(now() - origin_.at);
  if (!directory_error_) {
    if (built_in) return {"Directory built into the app", false};
    return {fmt::format("Directory updated {}", age), false};
  }
  if (built_in) return {"Directory unavailable · showing the list built into the app", true};
  return {fmt::format("Directory unavailable · showing the copy from {}", age), true};
}

qlm_core::Result<AddedMaster, std::string> MastersState::add_custom(std::string_view label,
                                                                    std::string_view input) {
  auto master = persist::masters::parse_master(label, input);
  if (!master) return std::move(master).error();
  // An endpoint the directory already lists turns that master on instead of adding a custom twin,
  // whose row would be hidden by rows anyway. The typed label is not used then, and the id
  // returned is the directory's.
  for (const auto& m : directory_.masters) {
    if (!lists_endpoint(m, *master)) continue;
    file_.set_enabled(m.id, true);
    save();
    return AddedMaster{m.id};
  }
  auto id = file_.add_custom(std::move(*master));
  if (!id) return fmt::format("At most {} custom masters", persist::masters::kMaxCustom);
  save();
  return AddedMaster{std::move(*id)};
}

void MastersState::save() {
  // An unusable file is kept beside the new one when it can be; a copy that fails is said
  // once and never holds back the user's choice.
  if (copy_owed_) {
    // Cleared before the attempt, so a failing copy is not tried again by later saves.
    copy_owed_ = false;
    const auto copied = persist::masters::copy_damaged(config_dir_);
    const auto aside = persist::masters::damaged_copy_path(config_dir_).string();
    if (copied) {
      log_line(fmt::format("the unreadable masters.json was kept as {}", aside));
    } else {
      log_line(fmt::format("the unreadable masters.json could not be kept as {}: {}", aside,
                           copied.error().text()));
    }
  }
  const persist::IoResult written = persist::masters::save_file(config_dir_, file_);
  if (written) {
    file_error_.reset();
  } else {
    file_error_ = fmt::format("Could not save masters.json: {}", written.error().text());
  }
  // This runs even when the write failed: the choice holds for this run, and file_error_ tells
  // that it is not on disk.
  if (apply_specs()) events_.publish(MastersEvent{});
  notify();
}

// The specs are built before the lock is taken, which keeps the lock short. Equal specs leave the
// Book untouched. Publishing is left to the caller, which happens after the lock is released, so a
// handler may call counts or status without a deadlock.
bool MastersState::apply_specs() {
  std::vector<sources::masters::MasterSpec> specs;
  for (const auto& row : rows(directory_, file_)) {
    if (row.enabled) specs.push_back(row.spec(region_));
  }
  std::lock_guard lock(book_->mutex);
  if (book_->specs == specs) return false;
  book_->set_specs(std::move(specs));
  return true;
}

void MastersState::set_region(std::optional<qlm_core::region::Region> region) {
  if (region == region_) return;
  region_ = region;
  if (apply_specs()) events_.publish(MastersEvent{});
}

bool MastersState::set_enabled(std::string_view id, bool on) {
  const bool changed = file_.set_enabled(id, on);
  if (changed) save();
  return changed;
}

void MastersState::set_directory(Directory directory) {
  directory_ = std::move(directory);
  if (apply_specs()) events_.publish(MastersEvent{});
  notify();
}

// A master not yet started counts as loading, and listed ones are in neither number.
std::pair<std::size_t, std::size_t> MastersState::counts() const {
  std::size_t loading = 0, failed = 0;
  std::lock_guard lock(book_->mutex);
  for (const auto& [id, state] : book_->states) {
    if (std::holds_alternative<sources::masters::NotLoaded>(state.phase) ||
        std::holds_alternative<sources::masters::Loading>(state.phase)) {
      ++loading;
    } else if (std::holds_alternative<sources::masters::Failed>(state.phase)) {
      ++failed;
    }
  }
  return {loading, failed};
}

// The texts and the count are copied out under the lock, so the result stays valid when the Book
// changes later.
std::optional<LoadStatus> MastersState::status(std::string_view id) const {
  std::lock_guard lock(book_->mutex);
  auto it = book_->states.find(std::string(id));
  if (it == book_->states.end()) return std::nullopt;
  const auto& state = it->second;
  if (const auto* failed = std::get_if<sources::masters::Failed>(&state.phase)) {
    return LoadStatus{LoadStatus::Failed{failed->text}};
  }
  if (std::holds_alternative<sources::masters::Listed>(state.phase)) {
    // A listed master without a server list reads as 0 servers.
    return LoadStatus{
        LoadStatus::Listed{state.note, state.servers ? state.servers->size() : 0u, state.via}};
  }
  return LoadStatus{LoadStatus::Loading{}};
}

std::vector<MasterRow> rows(const MastersState& state) {
  return rows(state.directory(), state.file());
}

}  // namespace state::masters

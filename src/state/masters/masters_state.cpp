#include "state/masters/masters_state.h"

namespace state::masters {

using sources::masters::Phase;

MastersState::MastersState(std::filesystem::path config_dir, Directory directory, QObject* parent)
    : ui::Entity(parent), config_dir_(std::move(config_dir)), directory_(std::move(directory)) {
  apply_specs();
}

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

void MastersState::save() {
  if (apply_specs()) events_.publish(MastersEvent{});
  notify();
}

void MastersState::set_directory(Directory directory) {
  directory_ = std::move(directory);
  save();
}

bool MastersState::set_enabled(std::string_view id, bool on) {
  const bool changed = file_.set_enabled(id, on);
  if (changed) save();
  return changed;
}

std::string MastersState::add_custom(persist::masters::Master master) {
  const std::string key = master.key();
  std::string id;
  for (auto& c : file_.custom) {
    if (c.master.key() != key) continue;
    c.master = std::move(master);
    c.enabled = true;
    id = c.id();
  }
  if (id.empty()) {
    file_.custom.push_back(persist::masters::CustomMaster::make(std::move(master), true));
    id = file_.custom.back().id();
  }
  save();
  return id;
}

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

std::optional<LoadStatus> MastersState::status(std::string_view id) const {
  std::lock_guard lock(book_->mutex);
  auto it = book_->states.find(std::string(id));
  if (it == book_->states.end()) return std::nullopt;
  const auto& state = it->second;
  if (const auto* failed = std::get_if<sources::masters::Failed>(&state.phase)) {
    return LoadStatus{LoadStatus::Failed{failed->text}};
  }
  if (std::holds_alternative<sources::masters::Listed>(state.phase)) {
    return LoadStatus{
        LoadStatus::Listed{state.note, state.servers ? state.servers->size() : 0u, state.via}};
  }
  return LoadStatus{LoadStatus::Loading{}};
}

std::vector<MasterRow> rows(const MastersState& state) {
  return rows(state.directory(), state.file());
}

}  // namespace state::masters

#include "persist/masters/masters_file.h"

#include <utility>

#include "model/text/text.h"

namespace persist::masters {

namespace {

constexpr std::size_t kMaxEnabled = 512;

}  // namespace

std::string Master::key() const {
  if (kind == MasterKind::Http) return "url:" + endpoint;
  return "udp:" + model::text::ascii_lower(endpoint);
}

CustomMaster CustomMaster::make(Master master, bool enabled) {
  CustomMaster custom;
  (master.kind == MasterKind::Http ? custom.http : custom.udp).push_back(master.endpoint);
  custom.master = std::move(master);
  custom.enabled = enabled;
  return custom;
}

std::string CustomMaster::id() const {
  return "custom:" + master.key();
}

const CustomMaster* MastersFile::custom_by_id(std::string_view id) const {
  for (const auto& c : custom) {
    if (c.id() == id) return &c;
  }
  return nullptr;
}

CustomMaster* MastersFile::custom_by_id(std::string_view id) {
  for (auto& c : custom) {
    if (c.id() == id) return &c;
  }
  return nullptr;
}

bool MastersFile::set_enabled(std::string_view id, bool on) {
  if (auto* c = custom_by_id(id)) return std::exchange(c->enabled, on) != on;
  if (id.starts_with("custom:")) return false;
  if (!on) return enabled_masters.erase(std::string(id)) > 0;
  if (enabled_masters.size() >= kMaxEnabled) return false;
  return enabled_masters.insert(std::string(id)).second;
}

}  // namespace persist::masters

/*
 * Keeps the per-master states in step with the specs and turns the masters' lists into one set of
 * rows. New specs drop the states they outdate, pending_specs picks what a refresh must ask, and
 * listed_pairs hands the lists to merge. Those three work on the Book under its mutex; merge needs
 * no lock, because the pairs hold spec copies and shared pointers to const lists.
 */
#include "sources/masters/book.h"

#include <fmt/format.h>

#include "model/server/address.h"

namespace sources::masters {

namespace {

// Compares contents, not pointers, so equal ids from separate allocations match; a null text
// equals only another null.
bool same_text(const std::shared_ptr<const std::string>& a,
               const std::shared_ptr<const std::string>& b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

// Specs without an id share the empty key, and so one state.
std::string key_of(const MasterSpec& spec) {
  return spec.id ? *spec.id : std::string();
}

}  // namespace

bool MasterSpec::operator==(const MasterSpec& other) const {
  return http == other.http && udp == other.udp && games == other.games &&
         same_text(id, other.id) && same_text(label, other.label) && region == other.region;
}

void Book::set_specs(std::vector<MasterSpec> next) {
  auto old = std::move(specs);
  // A state survives only if its key is in both the old and new specs with equal addresses and
  // region. A new label alone keeps the loaded list.
  std::erase_if(states, [&](const auto& item) {
    const MasterSpec* now = nullptr;
    const MasterSpec* before = nullptr;
    for (const auto& s : next) {
      if (key_of(s) == item.first) now = &s;
    }
    for (const auto& s : old) {
      if (key_of(s) == item.first) before = &s;
    }
    return !now || !before || now->http != before->http || now->udp != before->udp ||
           now->region != before->region;
  });
  // try_emplace leaves surviving states untouched and gives new keys a NotLoaded one. It must run
  // before `next` is moved away.
  for (const auto& s : next) states.try_emplace(key_of(s));
  specs = std::move(next);
}

std::vector<MasterSpec> pending_specs(const Book& book) {
  std::vector<MasterSpec> out;
  const bool all = book.stale || book.states.empty();
  for (const auto& spec : book.specs) {
    auto it = book.states.find(key_of(spec));
    // A Failed or Loading master is not picked here; it is asked again only when the book is
    // stale.
    if (all || it == book.states.end() || std::holds_alternative<NotLoaded>(it->second.phase)) {
      out.push_back(spec);
    }
  }
  return out;
}

std::vector<std::pair<MasterSpec, ServerList>> listed_pairs(const Book& book) {
  std::vector<std::pair<MasterSpec, ServerList>> out;
  for (const auto& spec : book.specs) {
    auto it = book.states.find(key_of(spec));
    if (it != book.states.end() && it->second.servers) out.emplace_back(spec, it->second.servers);
  }
  return out;
}

std::vector<model::server::Entry> merge(
    const std::vector<std::pair<MasterSpec, ServerList>>& pairs) {
  std::size_t total = 0;
  for (const auto& [spec, list] : pairs) total += list ? list->size() : 0;
  std::vector<model::server::Entry> rows;
  rows.reserve(total);
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(total);
  for (const auto& [spec, list] : pairs) {
    if (!list) continue;
    const model::server::Origin origin{spec.id, spec.label};
    for (const auto& server : *list) {
      auto address = model::server::parse_address(server.address);
      if (!address) continue;
      // The index stores a row's position, which stays valid as rows are appended. rows.size() is
      // the new row's position because each added key is followed by one push_back.
      auto [it, added] = index.try_emplace(*address, rows.size());
      if (!added) {
        auto& row = rows[it->second];
        bool known = false;
        // A master listing one address twice is still a single origin.
        for (const auto& o : row.origins) known = known || same_text(o.master_id, spec.id);
        if (!known) row.origins.push_back(origin);
        if (!row.group) row.group = server.group;
        if (!row.report) row.report.emplace();
        auto& report = *row.report;
        if (!report.name) report.name = server.name;
        if (!report.map) report.map = server.map;
        // Both counts come from the same master, never mixed. If the first lists a name without
        // players and the second 5 of 16, the row keeps the first name and shows 5 of 16.
        if (!report.players && server.players) {
          report.players = server.players;
          report.max_players = server.max_players;
        }
        continue;
      }
      auto row = model::server::Entry::make(*address, qlm_core::a2s::Engine::GoldSrc);
      row.origins.push_back(origin);
      row.group = server.group;
      if (server.name || server.map || server.players) {
        auto& report = row.report.emplace();
        report.name = server.name;
        report.map = server.map;
        report.players = server.players;
        report.max_players = server.max_players;
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace sources::masters

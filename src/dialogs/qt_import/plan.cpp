/*
 * Works out what importing a server list would do to the favourites, without changing them, and
 * words the outcome. plan_import matches by lower-cased address, passes over demo entries, and
 * turns a server into an update, a new entry or nothing. The caller applies the plan and gives the
 * resulting counts to import_message; already_in_list supplies the number shown before the import.
 */
#include "dialogs/qt_import/plan.h"

#include <fmt/format.h>

#include "dialogs/form.h"
#include "model/text/text.h"

namespace dialogs::qt_import {

namespace {

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", thousands(n), n == 1 ? one : many);
}

std::string or_empty(const std::optional<std::string>& v) {
  return v.value_or(std::string());
}

}  // namespace

ImportPlan plan_import(const std::vector<qt_settings::QtServer>& servers, bool source,
                       const std::vector<model::server::Entry>& entries) {
  const auto engine = source ? qlm_core::a2s::Engine::Source : qlm_core::a2s::Engine::GoldSrc;
  ImportPlan plan;
  for (const auto& server : servers) {
    const std::string key = model::text::lower(server.address);
    const model::server::Entry* found = nullptr;
    for (const auto& entry : entries) {
      if (!entry.demo && model::text::lower(entry.address) == key) {
        found = &entry;
        break;
      }
    }
    if (found) {
      // An existing value wins and the imported one only fills a gap: a favourite with alias "A"
      // and no notes, met by a server with alias "B" and notes "x", ends with "A" and "x".
      const auto alias = found->alias ? found->alias.to_optional() : server.alias;
      const auto group = found->group ? found->group.to_optional() : server.group;
      const auto notes = found->notes ? found->notes.to_optional() : server.notes;
      if (alias == found->alias && group == found->group && notes == found->notes) continue;
      bool planned = false;
      // Several servers can lead to the same favourite. The first plans the update and the later
      // ones are dropped, so an id appears once in the plan.
      for (const auto& u : plan.updates) planned = planned || u.id == found->id;
      if (planned) continue;
      // The update carries all three values, the unchanged ones included, with an empty string for
      // none.
      plan.updates.push_back({found->id, or_empty(alias), or_empty(group), or_empty(notes)});
      continue;
    }
    bool twice = false;
    // The new entries so far are searched too, so a repeated address adds one favourite, with the
    // details of its first occurrence.
    for (const auto& e : plan.new_entries) twice = twice || e.address == key;
    if (twice) continue;
    auto entry = model::server::Entry::make(key, engine);
    entry.alias = server.alias;
    entry.group = server.group;
    entry.notes = server.notes;
    plan.new_entries.push_back(std::move(entry));
  }
  return plan;
}

std::string import_message(std::uint64_t added, std::uint64_t filled) {
  std::string text = "Imported " + plural(added, "new server", "new servers");
  if (filled > 0) {
    text += ", filled in details on " + plural(filled, "existing server", "existing servers");
  }
  return text;
}

std::uint64_t already_in_list(const std::vector<qt_settings::QtServer>& servers,
                              const std::vector<model::server::Entry>& entries) {
  std::uint64_t n = 0;
  for (const auto& server : servers) {
    const std::string key = model::text::ascii_lower(server.address);
    for (const auto& entry : entries) {
      if (!entry.demo && model::text::ascii_lower(entry.address) == key) {
        ++n;
        // Stopping at the first match counts a server once at most, which keeps n within
        // servers.size().
        break;
      }
    }
  }
  return n;
}

}  // namespace dialogs::qt_import

// Runs both imports from the predecessor into a configuration folder and prints the
// counters, so an import can be checked from a shell:
//   predecessor-import --settings FILE [--history FILE] --config DIR [--source]
// The servers are merged into DIR/servers.json (GoldSrc for new ones unless --source), the
// history into DIR/history.sqlite. Nothing is queried; the predecessor's files are only read.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/history/history.h"
#include "core/history/qt.h"
#include "dialogs/qt_import/plan.h"
#include "dialogs/qt_settings/qt_settings.h"
#include "persist/servers/servers.h"

namespace {

int usage() {
  std::fputs("usage: predecessor-import --settings FILE [--history FILE] --config DIR [--source]\n",
             stderr);
  return 2;
}

// A clock set before 1970 gives a negative count, which is raised to 0.
std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Merges in memory and hands the result to the writer once at the end, so each earlier return
// leaves before anything is saved. Returns the exit status: 0, or 1 with the reason on stderr.
int import_servers(const std::string& settings, const std::filesystem::path& config, bool source) {
  auto read = dialogs::qt_settings::read(settings);
  if (!read) {
    std::fprintf(stderr, "settings: Could not read the file: %s\n", read.error().c_str());
    return 1;
  }
  auto loaded = persist::servers::load(config);
  // Stops here because the save below writes the whole list: going on without the entries that
  // couldn't be read would replace them.
  if (loaded.unreadable) {
    std::fprintf(stderr, "servers.json: %s\n", loaded.message.value_or("unreadable").c_str());
    return 1;
  }
  const auto summary = dialogs::qt_settings::summarize(*read);
  // This count and the plan need the list as it was loaded; once the new entries are appended
  // below, imported servers would count as already present.
  const auto already = dialogs::qt_import::already_in_list(read->servers, loaded.entries);
  auto plan = dialogs::qt_import::plan_import(read->servers, source, loaded.entries);
  std::uint64_t filled = 0;
  // Each update names an existing entry by id and changes the first match only. An update whose id
  // isn't found changes nothing and isn't counted in filled.
  for (const auto& update : plan.updates) {
    for (auto& entry : loaded.entries) {
      if (entry.id != update.id) continue;
      // Empty text is stored as no value. All three fields are overwritten, so an update must
      // carry the final text of each: an empty alias in it clears the one the entry had.
      auto some = [](const std::string& v) { return v.empty() ? std::nullopt : std::optional(v); };
      entry.alias = some(update.alias);
      entry.group = some(update.group);
      entry.notes = some(update.notes);
      ++filled;
      break;
    }
  }
  const std::uint64_t added = plan.new_entries.size();
  for (auto& entry : plan.new_entries) loaded.entries.push_back(std::move(entry));
  auto flags = loaded.flags;
  flags.qt_import_offered = true;
  // Only ever switches the flag on; a false in the imported settings leaves the list's own choice
  // alone.
  if (read->hide_offline) flags.hide_offline = true;
  persist::servers::Writer writer(config, loaded);
  if (auto saved = writer.save(loaded.entries, flags); !saved) {
    std::fprintf(stderr, "%s\n", persist::servers::save_error_text(saved.error()).c_str());
    return 1;
  }
  fmt::print("servers: found {}, with alias {}, with notes {}, groups {}, skipped {}, already {}\n",
             summary.servers, summary.with_alias, summary.with_notes, summary.groups, read->skipped,
             already);
  fmt::print("servers: {}\n", dialogs::qt_import::import_message(added, filled));
  return 0;
}

int import_history(const std::string& history, const std::filesystem::path& config) {
  namespace qt = qlm_core::history::qt;
  // One reading of the clock serves both the opening of the store and the import, so they agree on
  // the present time.
  const std::int64_t now = unix_now();
  auto store = qlm_core::history::History::open((config / "history.sqlite").string(), now);
  if (!store) {
    std::fprintf(stderr, "history.sqlite: %s\n", store.error().text().c_str());
    return 1;
  }
  // The import takes a shared cancel flag; nothing in this tool sets it, so it stays false for the
  // whole run.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Progress goes to stderr, which leaves only the counters on stdout.
  auto stats = qt::import(*store, history, now, cancel, [](const qt::ImportProgress& p) {
    std::fprintf(stderr, "history: %llu of %llu rows\n", static_cast<unsigned long long>(p.done),
                 static_cast<unsigned long long>(p.total));
  });
  if (!stats) {
    std::fprintf(stderr, "history: %s\n", stats.error().text().c_str());
    return 1;
  }
  fmt::print(
      "history: read {}, samples {}, map changes {}, timeouts {}, repeated maps {}, skipped {}, "
      "already {}, servers {}, stopped {}, {:.2f} s\n",
      stats->read, stats->samples, stats->map_changes, stats->timeouts, stats->repeated_maps,
      stats->skipped, stats->already, stats->servers, stats->stopped ? "yes" : "no",
      stats->seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settings, history, config;
  bool source = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // On success this moves i on to the value, so the loop doesn't read it as an option. With no
    // argument left it returns false, and the option falls through the tests below to usage().
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--settings" && value(settings)) continue;
    if (arg == "--history" && value(history)) continue;
    if (arg == "--config" && value(config)) continue;
    if (arg == "--source") {
      source = true;
      continue;
    }
    return usage();
  }
  if (settings.empty() || config.empty()) return usage();
  std::error_code ec;
  // Made before the imports because both keep their files in it. A folder that already exists is
  // no error, and this overload reports through ec instead of throwing.
  std::filesystem::create_directories(config, ec);
  int rc = import_servers(settings, config, source);
  // History is imported only after the servers were saved, and its status then becomes the exit
  // status.
  if (rc == 0 && !history.empty()) rc = import_history(history, config);
  return rc;
}

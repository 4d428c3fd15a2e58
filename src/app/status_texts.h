#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model::list {
class ServerList;
}

namespace app {

// What the status bar shows about the active list, read from state the list keeps.
struct StatusInputs {
  std::uint64_t online = 0;
  std::uint64_t offline = 0;
  std::uint64_t players = 0;
  std::uint64_t max_players = 0;
  std::uint64_t demo = 0;
  std::uint64_t selected = 0;
  std::optional<std::string> list_status;  // already dropped for remote lists
  std::optional<std::string> notice;       // the browser's notice
  std::vector<std::string> refresh;        // refresh_status of the active list
};

// What refresh_status needs of the active list.
struct RefreshInputs {
  bool round_running = false;
  std::optional<std::chrono::system_clock::time_point> last_refresh;
  bool remote = false;               // lists of kind 2 never refresh on their own
  std::optional<bool> auto_refresh;  // the setting; none when no settings exist
  std::chrono::system_clock::time_point now;
};

// The version set once in the build (CMake's project version).
inline constexpr const char* kVersion = TARVIK_VERSION;
inline constexpr const char* kItemSeparator = "  ·  ";

// The counts, demo rows and selection of a list (kept apart from Qt, whose "slots" macro
// clashes with the list's field of that name).
void fill_counts(StatusInputs& in, const model::list::ServerList& list);

// "refreshing…", or the "updated …" text and, without automatic refresh, the keystroke hint.
std::vector<std::string> refresh_status(const RefreshInputs& in);

std::string counts_text(const StatusInputs& in);
// "{} selected" from two selected rows on.
std::optional<std::string> selection_text(const StatusInputs& in);
// The demo count and the refresh texts joined with the middle dot.
std::string items_text(const StatusInputs& in);
// Counts, then selection and notice when shown, joined with ". ".
std::string accessible_text(const StatusInputs& in);

}  // namespace app

/*
 * Turns list state into the strings of the status bar without touching a widget. fill_counts() and
 * refresh_status() supply parts of StatusInputs, and the remaining functions format a filled value
 * for display or for accessibility. They keep no state, and the current time comes in as an input.
 */
#include "app/status_texts.h"

#include <fmt/format.h>

#include "keys/shortcuts.h"
#include "localtime/localtime.h"
#include "model/list/server_list.h"

namespace app {

// Sets the six counters only; the caller fills the notice, list status and refresh texts.
void fill_counts(StatusInputs& in, const model::list::ServerList& list) {
  in.online = list.stats().answered;
  in.offline = list.stats().offline;
  in.players = list.stats().players;
  in.max_players = list.stats().slots;
  in.demo = list.stats().demo;
  in.selected = list.selection().count();
}

std::vector<std::string> refresh_status(const RefreshInputs& in) {
  // A running round hides the time of the last one.
  if (in.round_running) return {"refreshing…"};
  if (!in.last_refresh) return {};
  // A missing setting counts as on, but a remote list is never automatic.
  const bool automatic = !in.remote && in.auto_refresh.value_or(true);
  std::vector<std::string> texts;
  texts.push_back(local_time::updated(*in.last_refresh, in.now, automatic));
  if (!automatic) {
    if (auto label = keys::shortcut_label("Refresh all servers")) {
      texts.push_back(fmt::format("{} refreshes", *label));
    }
  }
  return texts;
}

std::string counts_text(const StatusInputs& in) {
  return fmt::format("{} Online, {} Offline, {}/{} Players", in.online, in.offline, in.players,
                     in.max_players);
}

std::optional<std::string> selection_text(const StatusInputs& in) {
  if (in.selected < 2) return std::nullopt;
  return fmt::format("{} selected", in.selected);
}

std::string items_text(const StatusInputs& in) {
  std::string text;
  // Separates items only between two: 5 demo rows and a running round give "5 demo  ·
  // refreshing…", no demo rows just "refreshing…".
  auto append = [&](const std::string& item) {
    if (!text.empty()) text += kItemSeparator;
    text += item;
  };
  if (in.demo > 0) append(fmt::format("{} demo", in.demo));
  for (const auto& item : in.refresh) append(item);
  return text;
}

std::string accessible_text(const StatusInputs& in) {
  std::string text = counts_text(in);
  if (auto selection = selection_text(in)) text += ". " + *selection;
  if (in.notice) text += ". " + *in.notice;
  return text;
}

}  // namespace app

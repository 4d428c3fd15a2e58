#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "kit/menu/menu_item.h"
#include "ui/focus.h"

namespace state::details {
struct PlayerRow;
}

namespace panels::players {

// A destructive command waiting for "Run" in the confirmation.
struct PendingAction {
  std::string row_id;
  std::string address;
  std::string player;
  std::string command;
  ui::FocusHandle cancel;
  ui::FocusHandle run;
};

// The outcome of one command: its reply, or the error text.
struct CommandReply {
  bool ok = false;
  std::string text;
};

// The line under the status line after a command.
struct ActionMessage {
  std::string text;
  bool ok = false;
  bool operator==(const ActionMessage&) const = default;
};

// "{command}: {lines joined by " · "}", "Sent: {command}" for an empty reply, or
// "{command}: {error}".
ActionMessage command_message(const std::string& command, const CommandReply& reply);

// What the row menu needs besides the row: the loaded commands' state.
struct MenuInputs {
  bool has_commands = false;
  std::vector<std::string> load_errors;
  bool connected = false;
};

// Copy name, Copy Steam ID, a separator, then the command part: "No player actions" while
// there are no commands, "Connect RCON for kick / ban…" without a connected session.
std::vector<kit::menu::MenuItem> player_menu_items(const state::details::PlayerRow& row,
                                                   const MenuInputs& inputs);

}  // namespace panels::players

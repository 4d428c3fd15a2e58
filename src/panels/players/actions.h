#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "kit/menu/menu_item.h"
#include "state/rcon/commands/commands.h"
#include "state/rcon/exec_task.h"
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
using CommandReply = state::rcon::ExecResult;

// The line under the status line after a command, shown only with the server it ran on.
struct ActionMessage {
  std::string text;
  bool ok = false;
  std::string server;  // the session key of the server the command ran on
  bool operator==(const ActionMessage&) const = default;
};

// "{command}: {lines joined by " · "}", "Sent: {command}" for an empty reply, or
// "{command}: {error}". A reply that the command is unknown is a failure.
ActionMessage command_message(const std::string& command, const CommandReply& reply);

// The selected server, when the program holds a connected RCON session to it.
struct ConnectedServer {
  std::string id;       // the session key
  std::string address;  // "host:port"
};

// A command chosen in the row menu, with all it needs to run.
struct ChosenAction {
  std::string server_id;
  std::string address;
  std::string player;
  std::string command;
  bool destructive = false;
};

// What the row menu needs besides the row.
struct MenuInputs {
  std::shared_ptr<const state::rcon::commands::Loaded> commands;
  std::optional<ConnectedServer> server;
  std::function<void(ChosenAction)> choose;
  // Another listed player has the row's name: the status rows, paired by name, may carry the
  // other player's ids, so nothing that acts on the player's identity is offered.
  bool name_shared = false;
};

// The hint beside the entries that a shared name turns off.
inline constexpr const char* kNameShared = "another player has the same name";

// The players-table row as the commands see the player.
state::rcon::commands::PlayerTarget player_target(const state::details::PlayerRow& row);

// Copy name, Copy Steam ID, a separator, then the command part: "No player actions" while
// there are no commands, "Connect RCON for kick / ban…" without a connected session, else
// one entry per command, filled in for this player (each turned off while the name is shared).
std::vector<kit::menu::MenuItem> player_menu_items(const state::details::PlayerRow& row,
                                                   const MenuInputs& inputs);

}  // namespace panels::players

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The log and chat commands' road over a server's RCON session.
namespace state::logs {

struct CommandResult {
  bool ok = false;
  std::string text;  // the reply, or the error text
  bool operator==(const CommandResult&) const = default;
};

using CommandDone = std::function<void(CommandResult)>;
// Runs one console command over the server's RCON session, echoed in its console, and
// calls `done` on the UI thread with the reply or the error text.
using RunCommand = std::function<void(const std::string& command, CommandDone done)>;

inline constexpr const char* kBadSecret = "sv_logsecret must be a number";

// The reply lines worth showing: split at line feeds, one carriage return cut from each,
// trimmed of white space, empty ones left out.
std::vector<std::string> reply_lines(std::string_view reply);
// Runs the commands strictly one after another; the first failure ends the run with its
// text and the rest are not sent. Success gives the kept lines of all replies joined by
// " / ".
void run_commands(RunCommand run, std::vector<std::string> commands, CommandDone done);
// A log secret: 1 to 10 ASCII digits with a value other than 0.
bool valid_secret(std::string_view text);

}  // namespace state::logs

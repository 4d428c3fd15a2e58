#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/rcon/exec_task.h"

class QObject;

namespace state::rcon {
class RconState;
}

// The log and chat commands' road over a server's RCON session.
namespace state::logs {

using state::rcon::ExecResult;

using CommandDone = std::function<void(ExecResult)>;
// Runs one console command over the server's RCON session, echoed in its console, and
// calls `done` on the UI thread with the reply or the error text.
using RunCommand = std::function<void(const std::string& command, CommandDone done)>;

// Commands for the session `id` of the RCON state; `done` runs only while `context` lives.
RunCommand over_rcon(std::shared_ptr<state::rcon::RconState> rcon, std::string id,
                     QObject* context);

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

/*
 * Turns console replies into display lines and drives a list of commands through a RunCommand, one
 * at a time. run_commands puts its state into a shared Run, and step sends a command whose
 * callback either ends the run through done or calls step again.
 */
#include "state/logs/commands.h"

#include <QPointer>
#include <memory>

#include "core/text/utf8.h"
#include "state/rcon/rcon_state.h"
#include "state/rcon/text.h"

namespace state::logs {

std::vector<std::string> reply_lines(std::string_view reply) {
  std::vector<std::string> out;
  while (!reply.empty()) {
    const auto lf = reply.find('\n');
    std::string_view line = reply.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = qlm_core::text::trim(line);
    if (!line.empty()) out.emplace_back(line);
    // npos + 1 wraps to 0, so without this break a last line lacking a line feed would be read
    // forever.
    if (lf == std::string_view::npos) break;
    reply.remove_prefix(lf + 1);
  }
  return out;
}

namespace {

struct Run {
  RunCommand run;
  std::vector<std::string> commands;
  CommandDone done;
  std::size_t next = 0;
  std::string joined;
};

std::string join_lines(std::string_view reply) {
  std::string joined;
  for (auto& line : reply_lines(reply)) {
    if (!joined.empty()) joined += " / ";
    joined += line;
  }
  return joined;
}

// Each callback holds the shared Run, which keeps the commands and the joined text alive between
// replies.
void step(std::shared_ptr<Run> r) {
  if (r->next == r->commands.size()) {
    r->done(ExecResult::reply(std::move(r->joined)));
    return;
  }
  // next moves on before the call, so a callback that fires at once already finds the following
  // command.
  const std::string& command = r->commands[r->next++];
  r->run(command, [r](ExecResult result) {
    if (!result.ok) {
      r->done(std::move(result));
      return;
    }
    // A command the server does not know ends the run like any other failure.
    if (state::rcon::refuses_command(result.text)) {
      r->done(ExecResult::error(join_lines(result.text)));
      return;
    }
    if (auto lines = join_lines(result.text); !lines.empty()) {
      if (!r->joined.empty()) r->joined += " / ";
      r->joined += lines;
    }
    step(r);
  });
}

}  // namespace

void run_commands(RunCommand run, std::vector<std::string> commands, CommandDone done) {
  auto r = std::make_shared<Run>();
  r->run = std::move(run);
  r->commands = std::move(commands);
  r->done = std::move(done);
  step(std::move(r));
}

RunCommand over_rcon(std::shared_ptr<state::rcon::RconState> rcon, std::string id,
                     QObject* context) {
  return [rcon = std::move(rcon), id = std::move(id), context = QPointer<QObject>(context)](
             const std::string& command, CommandDone done) {
    // With the context gone nothing is sent and done is not called.
    if (!context) return;
    rcon->exec(id, command, true).then(context, [done = std::move(done)](const ExecResult& r) {
      done(r);
    });
  };
}

bool valid_secret(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  bool nonzero = false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    nonzero = nonzero || c != '0';
  }
  // "007" passes, while "0" and "000" do not.
  return nonzero;
}

}  // namespace state::logs

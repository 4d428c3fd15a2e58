// rconcmd HOST:PORT [--engine goldsrc|source] COMMAND...
// rconcmd HOST:PORT [--engine goldsrc|source] --status
// Runs one remote console command and prints its whole output; --status runs "status" and
// prints the parsed players, counts and bots as JSON. The password comes from RCON_PASSWORD
// only, so it never shows in a process list or shell history.

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/rcon/connection.h"
#include "core/resolve.h"
#include "core/runtime/runtime.h"
#include "state/rcon/status/status.h"

namespace {

using namespace std::chrono_literals;
using qlm_core::Result;

constexpr auto kTimeout = 5s;

int usage(const char* problem) {
  std::fprintf(stderr,
               "rconcmd: %s\nusage: rconcmd HOST:PORT [--engine goldsrc] COMMAND... | --status\n",
               problem);
  return 2;
}

// Resolves, connects and runs the command, stopping at the first step that fails. The strings are
// taken by value so that the coroutine owns them while it is suspended.
asio::awaitable<Result<std::string>> run(std::string address, qlm_core::a2s::Engine engine,
                                         std::string password, std::string command) {
  auto endpoint = co_await qlm_core::resolve(std::move(address));
  if (!endpoint) co_return std::move(endpoint).error();
  auto connection = co_await qlm_core::rcon::Connection::connect(*endpoint, engine,
                                                                 std::move(password), kTimeout);
  if (!connection) co_return std::move(connection).error();
  // Awaited here, not handed on, because connection lives in this coroutine and must outlast the
  // exchange.
  co_return co_await connection->exec(std::move(command));
}

// An empty optional becomes null, so the key stays in the output and readers can rely on it being
// there.
template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string status_json(const std::string& reply) {
  using state::rcon::status::StatusLayout;
  const auto status = state::rcon::status::parse_status(reply);
  nlohmann::json players = nlohmann::json::array();
  std::size_t bots = 0;
  for (const auto& p : status.players) {
    bots += p.bot ? 1 : 0;
    players.push_back({{"user_id", or_null(p.user_id)},
                       {"name", p.name},
                       {"unique_id", p.unique_id},
                       {"steam_id", or_null(p.steam_id)},
                       {"frags", or_null(p.frags)},
                       {"time", or_null(p.time)},
                       {"ping", or_null(p.ping)},
                       {"loss", or_null(p.loss)},
                       {"address", or_null(p.address)},
                       {"bot", p.bot}});
  }
  // Stays null when the parser settled on no layout. Any value other than GoldSrc and Source
  // prints as "name-last", so a new layout needs its own case here.
  nlohmann::json layout = nullptr;
  if (status.layout) {
    layout = *status.layout == StatusLayout::GoldSrc  ? "goldsrc"
             : *status.layout == StatusLayout::Source ? "source"
                                                      : "name-last";
  }
  // count includes the bots: five players of whom two are bots give count 5 and bots 2. It is
  // taken from status, as the JSON array is moved away in the same expression.
  const nlohmann::json out = {
      {"hostname", or_null(status.hostname)}, {"map", or_null(status.map)},     {"layout", layout},
      {"players", std::move(players)},        {"count", status.players.size()}, {"bots", bots}};
  // Player names are the server's bytes: never let a bad sequence stop the output.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("missing HOST:PORT");
  const std::string address = args.front();
  // Index of the first argument not yet used. --engine is recognised only right after the address;
  // further on it is part of the command.
  std::size_t next = 1;
  auto engine = qlm_core::a2s::Engine::Source;
  if (next < args.size() && args[next] == "--engine") {
    if (next + 1 >= args.size()) return usage("--engine needs goldsrc or source");
    const std::string& name = args[next + 1];
    if (name == "goldsrc") {
      engine = qlm_core::a2s::Engine::GoldSrc;
    } else if (name != "source") {
      return usage("--engine needs goldsrc or source");
    }
    next += 2;
  }
  if (next >= args.size()) return usage("missing COMMAND");
  // Counts only as the first word: "say --status" is sent as an ordinary command.
  const bool status = args[next] == "--status";
  if (status && next + 1 != args.size()) return usage("--status takes no COMMAND");
  std::string command = status ? "status" : args[next];
  // Words are joined with one space and the shell's quotes are already gone: say "a b" c is sent
  // as say a b c. With --status no words are left to add.
  for (std::size_t i = next + 1; i < args.size(); ++i) command += " " + args[i];

  const char* password = std::getenv("RCON_PASSWORD");
  // Only an unset variable is refused here; one set to nothing passes an empty password on.
  if (!password) return usage("set the password in the environment variable RCON_PASSWORD");

  qlm_core::runtime::Runtime runtime;
  // The strand keeps the coroutine's steps from running at the same time, however many threads
  // serve the executor. get() blocks main until the result is there.
  auto result = asio::co_spawn(asio::make_strand(runtime.executor()),
                               run(address, engine, password, std::move(command)), asio::use_future)
                    .get();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  if (status) {
    const std::string json = status_json(*result);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
  }
  // Written by length, because a zero byte in the reply would end a %s early. The newline is added
  // only to output that lacks one, and an empty reply prints nothing.
  std::fwrite(result->data(), 1, result->size(), stdout);
  if (!result->empty() && result->back() != '\n') std::fputc('\n', stdout);
  return 0;
}

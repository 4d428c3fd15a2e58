// logtail: runs the core log listener and prints every parsed record as it arrives.
//
//   logtail [--port P] [--bind ADDR] [--allow HOST:PORT]... [--secret HOST:PORT=N]...
//
// Stops on SIGINT or SIGTERM and prints the counters.
#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_future.hpp>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "core/logs/listener.h"
#include "core/resolve.h"
#include "core/runtime/runtime.h"

using namespace qlm_core;
using namespace qlm_core::logs;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: logtail [--port P] [--bind ADDR] [--allow HOST:PORT]... "
               "[--secret HOST:PORT=N]...\n");
}

std::string quoted(const std::string& s) {
  return fmt::format("\"{}\"", s);
}

// Follows the order name, user id, Steam id, team, for example "Bob"<3><STEAM_ID><CT>.
std::string player(const parse::Player& p) {
  return fmt::format("{}<{}><{}><{}>", quoted(p.name), p.user_id, p.steam_id, p.team);
}

// The lambda is instantiated for each event type and picks its branch at compile time. The last
// branch takes whatever is left and reads name and started, so a new event type lacking those
// members fails to compile until it gets a branch here.
std::string describe(const parse::Event& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, parse::Chat>) {
          return fmt::format("{} {} text={}{}", e.team ? "team-chat" : "chat", player(e.player),
                             quoted(e.text), e.dead ? " dead" : "");
        } else if constexpr (std::is_same_v<T, parse::Connected>) {
          return fmt::format("connected {} address={}", player(e.player),
                             e.address ? quoted(*e.address) : "-");
        } else if constexpr (std::is_same_v<T, parse::Entered>) {
          return fmt::format("entered {}", player(e.player));
        } else if constexpr (std::is_same_v<T, parse::Disconnected>) {
          return fmt::format("disconnected {} reason={}", player(e.player),
                             e.reason ? quoted(*e.reason) : "-");
        } else if constexpr (std::is_same_v<T, parse::Kill>) {
          return fmt::format("kill {} victim={} weapon={}", player(e.killer), player(e.victim),
                             e.weapon);
        } else {
          return fmt::format("map {} {}", quoted(e.name), e.started ? "started" : "loading");
        }
      },
      event);
}

// Builds one output line: sender address, server in brackets, time, then the content. A missing
// time prints as "-" to keep the columns in place, and a record with no parsed event shows its raw
// line after the word "line".
std::string format_record(const listener::Record& r) {
  std::string time = "-";
  if (r.time) {
    time = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", r.time->year, r.time->month,
                       r.time->day, r.time->hour, r.time->minute, r.time->second);
  }
  std::string what = r.event ? describe(*r.event) : "line " + quoted(r.line);
  return fmt::format("{} [{}] {} {}", listener::address_text(r.sender), r.server, time, what);
}

// Both parameters are taken by value so that they live in the coroutine frame across suspensions.
// The result becomes the exit status of the process: 1 if the listener cannot start, 0 after a
// normal stop.
asio::awaitable<int> run(listener::ListenerConfig config,
                         std::shared_ptr<listener::Filter> filter) {
  auto starting = listener::LogListener::start(std::move(config), std::move(filter));
  auto started = co_await std::move(starting);
  if (!started) {
    std::fprintf(stderr, "logtail: %s\n", started.error().text().c_str());
    co_return 1;
  }
  auto log = *started;
  std::printf("listening on %s\n", listener::address_text(log->local_addr()).c_str());
  // Shows the bound address at once even through a pipe; records may take long to arrive.
  std::fflush(stdout);
  auto executor = co_await asio::this_coro::executor;
  // Shared because the handler uses the set's executor: its own copy keeps the set alive until the
  // handler has run.
  auto signals = std::make_shared<asio::signal_set>(executor, SIGINT, SIGTERM);
  signals->async_wait([log, signals](std::error_code, int) {
    // The handler is a plain callback and cannot await, so the shutdown runs as a coroutine of its
    // own. It is detached because nothing here needs its result.
    auto stop = log->shutdown();
    asio::co_spawn(signals->get_executor(), std::move(stop), asio::detached);
  });
  // The loop ends when the listener returns no batch. Flushing once per batch instead of once per
  // record keeps output prompt without a write for each line.
  while (auto batch = co_await log->next_batch(listener::LogListener::kBatch)) {
    for (const auto& record : *batch) std::printf("%s\n", format_record(record).c_str());
    std::fflush(stdout);
  }
  std::printf("%s\n", listener::stats_text(log->stats()).c_str());
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  listener::ListenerConfig config;
  // Listens on loopback unless --bind says otherwise.
  config.bind = asio::ip::make_address("127.0.0.1");
  auto filter = std::make_shared<listener::Filter>();
  std::vector<std::pair<asio::ip::udp::endpoint, std::string>> servers;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Each option takes a value, so an argument with nothing after it is an error whatever it is.
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    std::string value = argv[++i];
    if (arg == "--port") {
      unsigned port = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // Requires the whole text to be a number that fits a port: "80x" stops at the x, and "70000"
      // parses but exceeds 65535.
      if (ec != std::errc() || p != value.data() + value.size() || port > 65535) {
        std::fprintf(stderr, "logtail: invalid port: %s\n", value.c_str());
        return 2;
      }
      config.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--bind") {
      std::error_code ec;
      // The overload with an error code reports bad text here, where the one used for the default
      // address would throw.
      config.bind = asio::ip::make_address(value, ec);
      if (ec) {
        std::fprintf(stderr, "logtail: invalid address: %s\n", value.c_str());
        return 2;
      }
    } else if (arg == "--allow") {
      // Resolving may block, which is harmless here because the runtime has not started yet.
      auto addr = resolve_blocking(value);
      if (!addr) {
        std::fprintf(stderr, "logtail: %s\n", addr.error().text().c_str());
        return 2;
      }
      // The text as typed is kept beside the resolved endpoint; --secret also passes its HOST:PORT
      // part on as text, unresolved.
      servers.emplace_back(*addr, value);
    } else if (arg == "--secret") {
      // Splits at the last "=", so "host:27015=42" gives "host:27015" and "42". Position 0 is
      // refused because it would leave the server part empty.
      auto eq = value.rfind('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "logtail: --secret needs HOST:PORT=N\n");
        return 2;
      }
      filter->set_secret(value.substr(0, eq), value.substr(eq + 1));
    } else {
      usage();
      return 2;
    }
  }
  // A warning and no more: the listener still starts and can report its counters.
  if (servers.empty())
    std::fprintf(stderr, "logtail: no --allow given: every sender is rejected\n");
  // Handed over once, after all arguments are read and before the listener starts, so --allow and
  // --secret may come in any order.
  filter->set_servers(servers);

  runtime::Runtime rt;
  // The listener runs on the runtime's executor while this thread waits in get(). The runtime is
  // declared before the future and therefore outlives it.
  auto done = asio::co_spawn(rt.executor(), run(config, filter), asio::use_future);
  return done.get();
}

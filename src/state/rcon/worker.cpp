/*
 * Logs in to a game server and then answers console commands over the open connection.
 * connect_task settles the password, resolves the address and logs in, and each step ends the task
 * with a console text if it fails. On success it moves the connection, the receiving end of a new
 * job channel and the closed sender into a detached connection_task, and hands the sending end
 * back in Opened. After that the two sides share nothing but channels, and each job brings the
 * sender its own reply goes back on.
 */
#include "state/rcon/worker.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <cstdio>
#include <exception>

#include "core/resolve.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"
#include "model/text/text.h"
#include "state/rcon/password_store.h"
#include "state/rcon/text.h"

namespace state::rcon {

namespace {

using qlm_core::runtime::make_channel;

void log_keychain(std::string_view why) {
  fmt::print(stderr, "[rcon] keychain: {}\n", why);
  std::fflush(stderr);
}

// The remembered password, if the store gives one in time. Without it the login goes on with
// the empty password, as when nothing is stored.
asio::awaitable<std::optional<std::string>> load_password(const ConnectInput& input) {
  if (!input.store || !input.runtime) co_return std::nullopt;
  // The store pointer and the account are captured by value because the load runs on a pool thread
  // and must not depend on this coroutine's input, which a time-out can leave behind.
  auto load = [store = input.store,
               account = account_of(input.server.engine, input.server.address)] {
    return store->load(account);
  };
  // Three layers: the outer optional stays empty on a time-out or an exception, the Result holds a
  // store error, and the inner optional is empty when nothing is stored.
  std::optional<qlm_core::Result<std::optional<std::string>, std::string>> loaded;
  try {
    auto op = qlm_core::runtime::blocking(input.runtime->blocking_pool(), std::move(load));
    loaded = co_await qlm_core::runtime::with_timeout(std::move(op), input.password_limit);
  } catch (const std::exception&) {
  }
  if (!loaded) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(input.password_limit).count();
    // Whole seconds read as seconds: 5000 ms gives "5 s", while 1500 ms stays "1500 ms".
    const auto limit = ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
    log_keychain(fmt::format("no remembered password within {}; connecting without it", limit));
    co_return std::nullopt;
  }
  // A store error is not reported: the login goes on with the empty password.
  if (!*loaded || !**loaded) co_return std::nullopt;
  co_return std::move(**loaded);
}

}  // namespace

// The length test comes first, so a long command is turned down without being copied to lower
// case. "status" with an argument or a space does not match.
bool is_status_command(std::string_view command) {
  return command.size() == 6 && model::text::ascii_lower(command) == "status";
}

asio::awaitable<ConnectResult> connect_task(ConnectInput input) {
  std::string password = std::move(input.password);
  bool from_store = false;
  // A password given by the caller wins; the store is asked only when it is empty.
  if (password.empty()) {
    if (auto loaded = co_await load_password(input)) {
      password = std::move(*loaded);
      from_store = true;
    }
  }

  Resolver resolve = input.resolve ? input.resolve : Resolver(&qlm_core::resolve);
  qlm_core::Result<asio::ip::udp::endpoint> endpoint;
  if (input.timeout > std::chrono::steady_clock::duration::zero()) {
    auto lookup = resolve(input.server.address);
    auto limited = co_await qlm_core::runtime::with_timeout(std::move(lookup), input.timeout);
    if (!limited) co_return std::string(kResolveTimedOut);
    endpoint = std::move(*limited);
  } else {
    // The login below refuses a zero time-out with its own text.
    endpoint = co_await resolve(input.server.address);
  }
  if (!endpoint) co_return friendly_error(endpoint.error().text());

  auto connection = co_await qlm_core::rcon::Connection::connect(*endpoint, input.server.engine,
                                                                 password, input.timeout);
  if (!connection) co_return friendly_error(connection.error().text());

  auto [sender, receiver] = make_channel<Job>();
  // The connection stays on this task's strand.
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(
      executor,
      connection_task(std::move(*connection), std::move(receiver), std::move(input.closed)),
      asio::detached);
  co_return Opened{std::move(password), std::move(sender), from_store};
}

asio::awaitable<void> connection_task(qlm_core::rcon::Connection connection,
                                      qlm_core::runtime::Receiver<Job> jobs,
                                      qlm_core::runtime::Sender<std::string> closed) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    std::optional<Job> job;
    // The state is looked at afresh for each job. Connections of another kind have no idle watch
    // and just wait for the next job.
    if (auto* stream = std::get_if<qlm_core::rcon::Connection::Source>(&connection.state())) {
      // A read stays pending while idle, so a server that drops the connection is noticed
      // at once rather than by the next command.
      auto first = co_await (jobs.recv() || qlm_core::rcon::source::watch_idle(*stream));
      if (first.index() == 1) {
        closed.send(friendly_error(std::get<1>(first).text()));
        co_return;
      }
      job = std::get<0>(std::move(first));
    } else {
      job = co_await jobs.recv();
    }
    // An empty job means that every sender is gone. Returning destroys the connection, which this
    // coroutine owns.
    if (!job) co_return;
    auto text = co_await connection.exec(job->command);
    Reply reply;
    if (text) {
      Output out;
      if (job->echo) out.lines = split_output(*text);
      // Splitting and parsing read the reply text, so both must come before it is moved into the
      // output below.
      if (is_status_command(job->command)) {
        out.status = std::make_shared<const status::StatusResult>(status::parse_status(*text));
      }
      out.text = std::move(*text);
      reply = std::move(out);
    } else {
      reply = friendly_error(text.error().text());
    }
    job->reply.send(std::move(reply));
  }
}

}  // namespace state::rcon

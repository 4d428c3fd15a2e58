#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rcon/connection.h"
#include "core/result.h"
#include "core/runtime/channel.h"
#include "state/rcon/server_ref.h"
#include "state/rcon/status/status.h"

namespace qlm_core::runtime {
class Runtime;
}

// The background half of an RCON session: the connect task that logs in, and the
// connection task that owns one open connection and serves its commands first in, first
// out. Both run on the runtime and talk to the UI only through channels.
namespace state::rcon {

class PasswordStore;

// The answer to one command.
struct Output {
  std::string text;                // the whole reply
  std::vector<std::string> lines;  // split_output of it, only for echoed commands
  // The parsed reply of a "status" command (any ASCII case), parsed here rather than on
  // the UI thread.
  status::SharedStatus status;
};
using Reply = qlm_core::Result<Output, std::string>;

// One command for a connection task.
struct Job {
  std::string command;  // trimmed, not empty
  qlm_core::runtime::Sender<Reply> reply;
  bool echo = false;
};

// A successful login.
struct Opened {
  std::string password;                 // the one that logged in
  qlm_core::runtime::Sender<Job> jobs;  // dropping the last sender ends the connection task
  bool from_store = false;              // loaded from the password store
};
using ConnectResult = qlm_core::Result<Opened, std::string>;

using Resolver =
    std::function<asio::awaitable<qlm_core::Result<asio::ip::udp::endpoint>>(std::string address)>;

// A keychain that waits for its unlock prompt must not hold a connect for long.
inline constexpr std::chrono::milliseconds kPasswordLimit{5000};

struct ConnectInput {
  ServerRef server;
  std::string password;  // empty: use the remembered one, if any
  std::chrono::steady_clock::duration timeout;
  std::shared_ptr<PasswordStore> store;
  qlm_core::runtime::Runtime* runtime = nullptr;  // its blocking pool runs the store load
  Resolver resolve;                               // default: qlm_core::resolve
  // Told the console text when the server closes the connection while it is idle.
  qlm_core::runtime::Sender<std::string> closed;
  // How long the remembered password may take; past it the login goes on without one.
  std::chrono::steady_clock::duration password_limit = kPasswordLimit;
};

inline constexpr const char* kResolveTimedOut = "Could not resolve the address (timed out)";

// Password (limited to password_limit), resolve (limited to the time-out), login (limited to
// the time-out); on success
// starts the connection task on the caller's executor. Errors are console texts.
asio::awaitable<ConnectResult> connect_task(ConnectInput input);

// Serves the jobs one at a time until every sender is gone, then closes the connection.
// Between jobs a Source stream is watched: when the server closes it, `closed` is told the
// console text and the task ends.
asio::awaitable<void> connection_task(qlm_core::rcon::Connection connection,
                                      qlm_core::runtime::Receiver<Job> jobs,
                                      qlm_core::runtime::Sender<std::string> closed = {});

// Whether a command is the status command: exactly "status" in any ASCII case.
bool is_status_command(std::string_view command);

}  // namespace state::rcon

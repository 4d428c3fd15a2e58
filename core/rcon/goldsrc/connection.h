#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rcon/deadline.h"
#include "core/rcon/goldsrc/wire.h"
#include "core/result.h"

namespace qlm_core::rcon::goldsrc {

// One GoldSrc RCON connection over UDP: no session, just a challenge number and the
// password that every command carries. Used by one task at a time, on a strand or a
// one-thread executor.
struct Connection {
  asio::ip::udp::socket socket;
  asio::ip::udp::endpoint server;
  std::string password;
  std::string challenge;
  std::vector<std::uint8_t> buffer;
  Duration timeout;
  // Silence after the last accepted datagram that ends a reply.
  Duration quiet_window = kQuietWindow;
};

// Binds a socket, takes a challenge and runs a probe command to check the password, all
// within timeout. The caller has validated the password's bytes and the time-out.
asio::awaitable<Result<Connection>> connect(asio::ip::udp::endpoint server, std::string password,
                                            Duration timeout, Duration quiet_window = kQuietWindow);

// Asks the server for a new challenge number.
asio::awaitable<Result<std::string>> challenge(Connection& connection, Deadline deadline);

// Runs one command and returns its output; renews the challenge once when the server
// rejects it.
asio::awaitable<Result<std::string>> exec(Connection& connection, std::string command,
                                          Deadline deadline);

asio::awaitable<Result<void>> send(Connection& connection, std::string_view datagram,
                                   Deadline deadline);

// One datagram from the server's address and port (others are dropped); nullopt when the
// deadline passed first.
asio::awaitable<Result<std::optional<std::string>>> recv(Connection& connection, Deadline deadline);

}  // namespace qlm_core::rcon::goldsrc

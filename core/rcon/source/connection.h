#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rcon/deadline.h"
#include "core/rcon/source/packet.h"
#include "core/result.h"

namespace qlm_core::rcon::source {

// What an idle connection holds at most: the start of one packet whose rest is on its way,
// and one read.
inline constexpr std::size_t kIdleReadBytes = 4 + kMaxPacketSize;
inline constexpr std::size_t kIdleBufferBytes = 2 * kIdleReadBytes;

// One authenticated Source RCON connection over TCP. Used by one task at a time, on a
// strand or a one-thread executor.
struct Connection {
  asio::ip::tcp::socket stream;
  Duration timeout;
  std::int32_t next_id = 1;
  // Set while a command is in flight; a failed command leaves it set for good.
  bool unusable = false;
  // The start of a packet the idle watch took off the socket before the rest arrived;
  // the next read begins with it. Never holds more than kIdleBufferBytes.
  std::vector<std::uint8_t> carry{};
};

// Connects, sends the password and waits for the server's verdict, all within timeout.
// The caller has validated the password and the time-out.
asio::awaitable<Result<Connection>> connect(asio::ip::tcp::endpoint address, std::string password,
                                            Duration timeout);

// Runs one command and returns its whole output, ended by the echo of an end marker.
asio::awaitable<Result<std::string>> exec(Connection& connection, std::string command);

asio::awaitable<Result<void>> write_packet(asio::ip::tcp::socket& stream, std::int32_t id,
                                           std::int32_t packet_type, std::string_view body,
                                           Deadline deadline);

// Waits while no command runs, for the server to close the stream, and ends only then with
// the error that closed it (or when cancelled). Whole packets the server sends unasked are
// dropped (no command waits for them: a server's second echo of an end marker arrives so);
// the start of one whose rest is still on its way waits in `carry` for the next read.
asio::awaitable<Error> watch_idle(Connection& connection);

asio::awaitable<Result<Packet>> read_packet(Connection& connection, Deadline deadline);

asio::awaitable<Result<void>> read_exact(Connection& connection, std::span<std::uint8_t> buffer,
                                         Deadline deadline);

}  // namespace qlm_core::rcon::source

#include "core/rcon/source/connection.h"

#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <vector>

#include "core/rcon/text.h"

namespace qlm_core::rcon::source {

namespace {

using asio::ip::tcp;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The raw steps report errors as values so a deadline race only ends on success.
asio::awaitable<std::error_code> open_stream(tcp::socket& socket, tcp::endpoint address) {
  auto [ec] = co_await socket.async_connect(address, kAsTuple);
  co_return ec;
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, const std::string& bytes) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kAsTuple);
  co_return ec;
}

asio::awaitable<std::error_code> fill(tcp::socket& socket, std::span<std::uint8_t> buffer) {
  auto [ec, n] =
      co_await asio::async_read(socket, asio::buffer(buffer.data(), buffer.size()), kAsTuple);
  co_return ec;
}

// A peer that went away reads the same whichever way the socket learnt it: the end of
// the stream, a reset, or a send into a stream already closed.
Error stream_error(const std::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::error::connection_aborted) {
    return Error::network("connection closed by server");
  }
  return network(ec);
}

Error unusable_error() {
  return Error::network("rcon connection is unusable after an earlier error; reconnect");
}

}  // namespace

asio::awaitable<Result<void>> write_packet(tcp::socket& stream, std::int32_t id,
                                           std::int32_t packet_type, std::string_view body,
                                           Deadline deadline) {
  auto frame = encode_packet(id, packet_type, body);
  if (!frame) co_return std::move(frame).error();
  auto op = write_all(stream, *frame);
  auto done = co_await until(deadline, std::move(op));
  if (!done) co_return Error::no_response();
  if (*done) co_return stream_error(*done);
  co_return Ok{};
}

asio::awaitable<Result<void>> read_exact(Connection& connection, std::span<std::uint8_t> buffer,
                                         Deadline deadline) {
  auto& carry = connection.carry;
  const std::size_t taken = std::min(carry.size(), buffer.size());
  std::copy_n(carry.begin(), taken, buffer.begin());
  carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(taken));
  buffer = buffer.subspan(taken);
  if (buffer.empty()) co_return Ok{};
  auto op = fill(connection.stream, buffer);
  auto done = co_await until(deadline, std::move(op));
  if (!done) co_return Error::no_response();
  if (*done) co_return stream_error(*done);
  co_return Ok{};
}

asio::awaitable<Error> watch_idle(Connection& connection) {
  auto& stream = connection.stream;
  for (;;) {
    // The wait only peeks: a command that cancels it finds every byte still there.
    std::uint8_t byte = 0;
    auto [ec, n] =
        co_await stream.async_receive(asio::buffer(&byte, 1), tcp::socket::message_peek, kAsTuple);
    if (ec) co_return stream_error(ec);
    if (n == 0) co_return stream_error(asio::error::eof);
    // Left in place, unasked bytes would keep the peek answering at once and hide a close
    // that follows them. They are already here, so taking them does not wait. One read
    // takes at most kIdleReadBytes: the rest of a flood waits in the socket, whose flow
    // control slows the server.
    auto& carry = connection.carry;
    if (carry.capacity() < kIdleBufferBytes) carry.reserve(kIdleBufferBytes);
    std::error_code read_error;
    const std::size_t before = carry.size();
    const std::size_t ready =
        std::min(std::max<std::size_t>(stream.available(read_error), 1), kIdleReadBytes);
    carry.resize(before + ready);
    const std::size_t got =
        stream.receive(asio::buffer(carry.data() + before, ready), 0, read_error);
    carry.resize(before + got);
    if (read_error) co_return stream_error(read_error);
    // Drop the whole packets, walking past them and moving the rest once, so the cost
    // follows the bytes read. A size field out of range is kept alone for the next
    // command to report; what follows it is garbage either way.
    std::size_t at = 0;
    while (carry.size() - at >= 4) {
      std::array<std::uint8_t, 4> field{};
      std::copy_n(carry.begin() + static_cast<std::ptrdiff_t>(at), 4, field.begin());
      auto size = parse_size(field);
      if (!size) {
        carry.resize(at + 4);
        break;
      }
      const std::size_t whole = 4 + static_cast<std::size_t>(*size);
      if (carry.size() - at < whole) break;
      at += whole;
    }
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

asio::awaitable<Result<Packet>> read_packet(Connection& connection, Deadline deadline) {
  std::array<std::uint8_t, 4> field{};
  auto head = co_await read_exact(connection, field, deadline);
  if (!head) co_return std::move(head).error();
  auto size = parse_size(field);
  if (!size) co_return std::move(size).error();
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(*size), 0);
  auto rest = co_await read_exact(connection, payload, deadline);
  if (!rest) co_return std::move(rest).error();
  co_return parse_packet(payload);
}

asio::awaitable<Result<Connection>> connect(tcp::endpoint address, std::string password,
                                            Duration timeout) {
  const Deadline deadline = Clock::now() + timeout;
  tcp::socket socket(co_await asio::this_coro::executor);
  auto op = open_stream(socket, address);
  auto opened = co_await until(deadline, std::move(op));
  if (!opened) co_return Error::no_response();
  if (*opened) co_return network(*opened);
  std::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  Connection connection{std::move(socket), timeout};
  const std::int32_t id = take_id(connection.next_id);
  auto sent = co_await write_packet(connection.stream, id, kTypeAuth, password, deadline);
  if (!sent) co_return std::move(sent).error();
  for (;;) {
    auto packet = co_await read_packet(connection, deadline);
    if (!packet) co_return std::move(packet).error();
    switch (auth_step(*packet, id)) {
      case AuthStep::Refused:
        co_return Error::bad_password();
      case AuthStep::Accepted:
        co_return std::move(connection);
      case AuthStep::Pending:
        break;
    }
  }
}

asio::awaitable<Result<std::string>> exec(Connection& connection, std::string command) {
  if (connection.unusable) co_return unusable_error();
  connection.unusable = true;
  const Deadline deadline = Clock::now() + connection.timeout;
  const std::int32_t command_id = take_id(connection.next_id);
  const std::int32_t marker_id = take_id(connection.next_id);
  auto sent =
      co_await write_packet(connection.stream, command_id, kTypeExecCommand, command, deadline);
  if (!sent) co_return std::move(sent).error();
  // The server answers in order, so the marker's echo follows the whole output.
  sent = co_await write_packet(connection.stream, marker_id, kTypeResponseValue, {}, deadline);
  if (!sent) co_return std::move(sent).error();
  Reply reply(command_id, marker_id);
  for (;;) {
    auto packet = co_await read_packet(connection, deadline);
    if (!packet) co_return std::move(packet).error();
    auto ended = reply.push(*packet);
    if (!ended) co_return std::move(ended).error();
    if (*ended) break;
  }
  connection.unusable = false;
  co_return decode_output(reply.bytes());
}

}  // namespace qlm_core::rcon::source

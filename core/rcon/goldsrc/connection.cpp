/*
 * Speaks the GoldSrc console protocol over UDP. connect opens a socket, fetches a challenge number
 * and runs a probe command, so a returned connection has had its password accepted. exec sends a
 * command with the stored challenge, gathers the reply until the server goes quiet, and fetches a
 * new challenge once if the old one is refused. send and recv put a deadline around the raw socket
 * steps. The challenge and the receive buffer are shared through the connection, so commands must
 * not overlap.
 */
#include "core/rcon/goldsrc/connection.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "core/rcon/goldsrc/reply.h"
#include "core/rcon/text.h"

namespace qlm_core::rcon::goldsrc {

namespace {

using asio::ip::udp;
// Completions deliver the error code as a tuple value rather than throwing it.
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Raw steps report errors as values so a deadline race only ends on success.
asio::awaitable<std::error_code> send_to(udp::socket& socket, std::string_view datagram,
                                         udp::endpoint to) {
  auto [ec, n] =
      co_await socket.async_send_to(asio::buffer(datagram.data(), datagram.size()), to, kAsTuple);
  co_return ec;
}

// Fills from and the shared buffer through references, so both must stay alive until the receive
// has finished or been cancelled.
asio::awaitable<std::pair<std::error_code, std::size_t>> receive_from(
    udp::socket& socket, std::vector<std::uint8_t>& buffer, udp::endpoint& from) {
  auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buffer), from, kAsTuple);
  co_return std::make_pair(ec, n);
}

}  // namespace

asio::awaitable<Result<void>> send(Connection& connection, std::string_view datagram,
                                   Deadline deadline) {
  auto op = send_to(connection.socket, datagram, connection.server);
  auto done = co_await until(deadline, std::move(op));
  // An empty optional means the deadline passed; otherwise the value inside is the socket's error
  // code, zero on success.
  if (!done) co_return Error::no_response();
  if (*done) co_return network(*done);
  co_return Ok{};
}

asio::awaitable<Result<std::optional<std::string>>> recv(Connection& connection,
                                                         Deadline deadline) {
  for (;;) {
    udp::endpoint from;
    auto op = receive_from(connection.socket, connection.buffer, from);
    auto got = co_await until(deadline, std::move(op));
    // Running out of time is an empty value rather than an error here, because exec takes silence
    // as the end of a reply while challenge takes it as a failure.
    if (!got) co_return std::optional<std::string>();
    auto [ec, n] = *got;
    if (ec) co_return network(ec);
    // Datagrams from other senders are skipped, and the fixed deadline keeps them from extending
    // the wait.
    if (from != connection.server) continue;
    const auto* data = reinterpret_cast<const char*>(connection.buffer.data());
    // The bytes are copied with their length, so embedded NULs survive and the buffer can be
    // reused by the next receive.
    co_return std::optional<std::string>(std::in_place, data, n);
  }
}

asio::awaitable<Result<std::string>> challenge(Connection& connection, Deadline deadline) {
  const std::string request = challenge_request();
  auto sent = co_await send(connection, request, deadline);
  if (!sent) co_return std::move(sent).error();
  for (;;) {
    auto got = co_await recv(connection, deadline);
    if (!got) co_return std::move(got).error();
    if (!*got) co_return Error::no_response();
    // Datagrams that are not a challenge, such as late output of an earlier command, are passed
    // over until the deadline.
    if (auto number = parse_challenge(**got)) co_return std::move(*number);
  }
}

asio::awaitable<Result<std::string>> exec(Connection& connection, std::string command,
                                          Deadline deadline) {
  // Allows one new challenge per command, so a server that refuses each of them cannot keep the
  // loop going.
  bool renewed = false;
  for (;;) {
    const std::string datagram =
        command_datagram(connection.challenge, connection.password, command);
    auto sent = co_await send(connection, datagram, deadline);
    if (!sent) co_return std::move(sent).error();

    // The protocol has no end mark: a reply ends once the server goes quiet.
    Reply reply;
    // The first wait may use all the time left; the short quiet window applies only after a piece
    // of the reply was taken.
    Deadline current = deadline;
    for (;;) {
      auto got = co_await recv(connection, current);
      if (!got) co_return std::move(got).error();
      if (!*got) break;
      auto added = reply.push(**got);
      if (!added) co_return std::move(added).error();
      // Each accepted piece moves the end to one quiet window from now, capped by the command's
      // deadline. A datagram that push did not take leaves the current end as it is.
      if (*added) current = std::min(deadline, Clock::now() + connection.quiet_window);
    }
    if (!reply.started) {
      // Pieces of a split reply arrived but never started the text, which is reported apart from
      // plain silence.
      if (!reply.pending.empty()) co_return Error::protocol("incomplete split rcon reply");
      co_return Error::no_response();
    }

    std::string output = decode_output(reply.text);
    switch (judge(output)) {
      case Verdict::Output:
        co_return output;
      case Verdict::BadPassword:
        co_return Error::bad_password();
      case Verdict::BadChallenge:
        break;
    }
    // A second refusal after a fresh challenge is final.
    if (renewed) co_return Error::protocol("server keeps rejecting the rcon challenge");
    renewed = true;
    auto fresh = co_await challenge(connection, deadline);
    if (!fresh) co_return std::move(fresh).error();
    // Stored in the connection, so the retry and later commands use the new number.
    connection.challenge = std::move(*fresh);
  }
}

asio::awaitable<Result<Connection>> connect(udp::endpoint server, std::string password,
                                            Duration timeout, Duration quiet_window) {
  if (auto checked = check_password(password); !checked) co_return std::move(checked).error();
  udp::socket socket(co_await asio::this_coro::executor);
  std::error_code ec;
  socket.open(server.protocol(), ec);
  if (!ec) socket.bind(udp::endpoint(server.protocol(), 0), ec);
  if (ec) co_return network(ec);

  // The challenge starts out empty and is filled below, before exec first reads it.
  Connection connection{std::move(socket),
                        server,
                        std::move(password),
                        {},
                        std::vector<std::uint8_t>(kReceiveBufferBytes),
                        timeout,
                        quiet_window};
  // One deadline covers both the challenge and the probe.
  const Deadline deadline = Clock::now() + timeout;
  auto number = co_await challenge(connection, deadline);
  if (!number) co_return std::move(number).error();
  connection.challenge = std::move(*number);
  // Getting a challenge does not involve the password; only a command's reply shows whether the
  // server accepts it.
  const std::string probe(kProbeCommand);
  auto checked = co_await exec(connection, probe, deadline);
  if (!checked) co_return std::move(checked).error();
  co_return std::move(connection);
}

}  // namespace qlm_core::rcon::goldsrc

#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/a2s/client_error.h"
#include "core/a2s/protocol.h"
#include "core/a2s/split.h"
#include "core/a2s/types.h"
#include "core/result.h"

// The A2S client: it only moves bytes between a UDP socket and the parsers of protocol.h
// and split.h, spending its time-outs and retries.
namespace qlm_core::a2s {

class TimeoutSettings {
 public:
  using Duration = std::chrono::nanoseconds;

  // Refuses a read or write time-out that is not above zero. The connect time-out is kept
  // for completeness; a UDP connect does not wait.
  static Result<TimeoutSettings, ClientError> make(Duration read, Duration write,
                                                   std::optional<Duration> connect,
                                                   std::size_t retries);

  Duration read() const { return read_; }
  Duration write() const { return write_; }
  std::optional<Duration> connect() const { return connect_; }
  std::size_t retries() const { return retries_; }

 private:
  TimeoutSettings(Duration read, Duration write, std::optional<Duration> connect,
                  std::size_t retries)
      : read_(read), write_(write), connect_(connect), retries_(retries) {}
  Duration read_;
  Duration write_;
  std::optional<Duration> connect_;
  std::size_t retries_;
};

// Whether a part of the answer is asked for, and whether its failure fails the query.
enum class Gather { Skip, Try, Require };

// When the exchange for the information began and ended, on the system clock: the instant
// before its first request datagram went to the kernel, and the kernel's receive stamp of
// the datagram that completed the information reply (when the kernel gives none, the
// moment it was read). Neither depends on when the client's threads got to run.
struct ExchangeStamps {
  std::chrono::system_clock::time_point sent;
  std::chrono::system_clock::time_point arrived;
};

struct QueryAnswer {
  InfoReply info;
  ExchangeStamps info_stamps;
  std::optional<std::vector<RawPlayer>> players;
  std::optional<RuleList> rules;
};

// The socket a caller keeps from one query to the next when it makes them one after another
// (a lane of a query round): opening, registering and closing a socket for every query
// costs more system calls than the exchange itself. A query takes the socket when it is of
// the target's address family and on the caller's executor, disconnects it so that the
// connect picks the source address and port afresh (as a new socket's would), connects it
// and reads away whatever was still queued for the previous server; it hands the socket
// back when it ends, and closes it when cancelled. Not shared between concurrent queries.
class SocketReuse {
 public:
  SocketReuse() = default;
  SocketReuse(SocketReuse&&) = default;
  SocketReuse& operator=(SocketReuse&&) = default;
  SocketReuse(const SocketReuse&) = delete;
  SocketReuse& operator=(const SocketReuse&) = delete;

  bool holds() const { return socket_.has_value(); }
  // The kept socket's descriptor, -1 without one.
  int native_handle() { return socket_ ? socket_->native_handle() : -1; }

 private:
  friend struct SocketReuseAccess;
  std::optional<asio::ip::udp::socket> socket_;
  bool v6_ = false;  // the kept socket's address family
};

// One query: the information, then the players and rules as asked. Each request is sent up
// to 1 + retries times; an attempt waits at most the read time-out for its whole (possibly
// split) reply. Challenges are answered without spending an attempt. The first form opens
// a socket of its own in the target's address family; the second reuses the kept one as
// SocketReuse tells. Cancelling closes the socket.
asio::awaitable<Result<QueryAnswer, ClientError>> query(asio::ip::udp::endpoint target,
                                                        Engine dialect, Gather players,
                                                        Gather rules, TimeoutSettings timeouts);
asio::awaitable<Result<QueryAnswer, ClientError>> query(asio::ip::udp::endpoint target,
                                                        Engine dialect, Gather players,
                                                        Gather rules, TimeoutSettings timeouts,
                                                        SocketReuse& reuse);

}  // namespace qlm_core::a2s

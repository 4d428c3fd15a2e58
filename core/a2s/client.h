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

struct QueryAnswer {
  InfoReply info;
  std::optional<std::vector<RawPlayer>> players;
  std::optional<RuleList> rules;
};

// One query on a UDP socket of its own, opened in the target's address family: the
// information, then the players and rules as asked. Each request is sent up to 1 + retries
// times; an attempt waits at most the read time-out for its whole (possibly split) reply.
// Challenges are answered without spending an attempt. Cancelling closes the socket.
asio::awaitable<Result<QueryAnswer, ClientError>> query(asio::ip::udp::endpoint target,
                                                        Engine dialect, Gather players,
                                                        Gather rules, TimeoutSettings timeouts);

}  // namespace qlm_core::a2s

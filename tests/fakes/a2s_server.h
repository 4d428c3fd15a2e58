#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/a2s/types.h"
#include "fakes/a2s_wire.h"

namespace fakes {

// How the fake answers one kind of request.
enum class A2sReply { Answer, Silent, Garbage, Truncated };

struct A2sServerConfig {
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;  // picks the split layout
  bool old_goldsrc_info = false;  // answer the information request with the older 'm' reply
  bool challenge = true;          // hand out a challenge before answering each request
  a2s_wire::Info info;
  std::vector<a2s_wire::PlayerRow> players;
  a2s_wire::Rules rules;
  std::size_t split_size = 1200;       // payload bytes per datagram; longer replies are split
  bool compress = false;               // bzip2 split replies (Source layout only)
  std::chrono::milliseconds delay{0};  // before every reply, challenges included
  A2sReply info_reply = A2sReply::Answer;
  A2sReply players_reply = A2sReply::Answer;
  A2sReply rules_reply = A2sReply::Answer;
  std::size_t drop_first = 0;  // requests ignored before any is answered (for retries)
  // When set, its datagrams are sent in place of the normal reply to every request.
  std::function<std::vector<a2s_wire::Bytes>(const a2s_wire::Bytes& request)> responder;
};

// When one answered request arrived (the kernel's stamp) and when its reply was handed to the
// kernel, on the system clock: between a query's first arrival and its last reply lies the
// exchange as the server saw it, without either side's network path.
struct A2sReplyTiming {
  std::chrono::system_clock::time_point arrived;
  std::chrono::system_clock::time_point replied;
};

// A fake A2S server on a loopback UDP port (127.0.0.1 or ::1). It runs on a thread of its
// own, or on a caller's io_context when many share one (farms). It records every datagram
// it receives and counts the exchanges it is in the middle of (received, reply not yet sent).
class A2sServer {
 public:
  explicit A2sServer(A2sServerConfig config = {}, std::string bind_address = "127.0.0.1");
  A2sServer(asio::io_context& shared, A2sServerConfig config,
            std::string bind_address = "127.0.0.1");
  ~A2sServer();
  A2sServer(const A2sServer&) = delete;
  A2sServer& operator=(const A2sServer&) = delete;

  // False when the address could not be bound (e.g. no IPv6); bind_error() says why.
  bool ok() const;
  std::string bind_error() const;

  std::uint16_t port() const;
  asio::ip::udp::endpoint endpoint() const;
  std::string address() const;  // "127.0.0.1:PORT" or "[::1]:PORT"

  A2sServerConfig config() const;
  void set_config(A2sServerConfig config);

  std::vector<a2s_wire::Bytes> received() const;      // request datagrams, oldest first
  std::vector<A2sReplyTiming> reply_timings() const;  // answered requests, oldest first
  std::size_t request_count() const;
  std::size_t in_flight() const;
  std::size_t max_in_flight() const;
  void reset_counts();

  struct Impl;

 private:
  std::unique_ptr<asio::io_context> own_io_;
  std::shared_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace fakes

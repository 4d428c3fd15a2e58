#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/a2s_server.h"

namespace fakes {

struct A2sFarmOptions {
  std::size_t servers = 10;
  std::chrono::milliseconds latency{0};  // added before every reply
  std::uint32_t seed = 1;
  bool challenge = true;
  int threads = 2;
  // Each server on an address of its own (127.1.x.y) instead of all on 127.0.0.1, so no
  // per-address limit applies.
  bool distinct_hosts = false;
  // The farm stands for servers elsewhere: on a busy machine its threads ask for real-time
  // scheduling (where allowed), so its replies leave on time and only the client's own
  // delays show in a benchmark.
  bool realtime = false;
};

// A plausible public server: game, name, map, player and bot counts, rules and players,
// the same for the same index and seed.
A2sServerConfig farm_server_config(std::size_t index, std::uint32_t seed);

// Many fake servers on loopback sharing one io_context and a few threads.
class A2sFarm {
 public:
  explicit A2sFarm(A2sFarmOptions options);
  ~A2sFarm();
  A2sFarm(const A2sFarm&) = delete;
  A2sFarm& operator=(const A2sFarm&) = delete;

  const std::vector<std::string>& addresses() const { return addresses_; }
  const std::vector<std::unique_ptr<A2sServer>>& servers() const { return servers_; }
  std::size_t max_in_flight() const;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::unique_ptr<A2sServer>> servers_;
  std::vector<std::string> addresses_;
  std::vector<std::thread> threads_;
};

}  // namespace fakes

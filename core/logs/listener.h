#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/logs/filter.h"
#include "core/logs/shared.h"
#include "core/result.h"
#include "core/runtime/task_set.h"

namespace qlm_core::logs::listener {

struct ListenerConfig {
  asio::ip::address bind = asio::ip::address_v4::any();
  // 0 picks a free port in 49152-65535.
  std::uint16_t port = 0;
  // Absent or zero: no keep-alives.
  std::optional<std::chrono::milliseconds> keepalive = std::chrono::seconds(15);
  std::size_t queue = 10000;
  std::uint32_t rate = 200;
  std::uint32_t burst = 1000;
  // How often buckets of senders no longer allowed are dropped.
  std::chrono::milliseconds prune_every = std::chrono::seconds(60);
};

// The receiving end of the servers' UDP log streams: one socket, a receive task and an
// optional keep-alive task, and a bounded queue of parsed lines drained in batches.
class LogListener {
 public:
  static constexpr std::uint16_t kFirstDynamicPort = 49152;
  static constexpr std::uint16_t kLastDynamicPort = 65535;
  static constexpr std::size_t kBatch = 1000;

  // Binds the socket and spawns the tasks on the current executor.
  static asio::awaitable<Result<std::shared_ptr<LogListener>>> start(
      ListenerConfig config, std::shared_ptr<Filter> filter);

  ~LogListener();
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;

  asio::ip::udp::endpoint local_addr() const { return local_addr_; }
  std::vector<Record> try_batch(std::size_t max) { return shared_->try_batch(max); }
  // A non-empty batch of at most max records; nullopt once shut down and drained.
  asio::awaitable<std::optional<std::vector<Record>>> next_batch(std::size_t max);
  ListenerStats stats() const { return shared_->stats(); }
  // Stops the tasks and waits until they have ended; queued records stay for next_batch.
  asio::awaitable<void> shutdown();
  // Marks the listener stopped without waiting: next_batch ends once the queue is drained,
  // and the tasks end when the last handle goes.
  void close();

 private:
  LogListener(asio::ip::udp::endpoint local, std::shared_ptr<Shared> shared,
              std::unique_ptr<runtime::TaskSet<bool>> tasks);
  void stop_signals();

  asio::ip::udp::endpoint local_addr_;
  std::shared_ptr<Shared> shared_;
  std::mutex tasks_mutex_;
  std::unique_ptr<runtime::TaskSet<bool>> tasks_;
};

// The A2S information request sent as keep-alive.
std::string_view keepalive_request();

}  // namespace qlm_core::logs::listener

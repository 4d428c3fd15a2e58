#pragma once

#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/logs/filter.h"
#include "core/logs/notify.h"
#include "core/logs/parse.h"

namespace qlm_core::logs::listener {

// One accepted log line.
struct Record {
  std::string server;
  std::string line;
  std::optional<parse::Event> event;
  std::optional<parse::Timestamp> time;
  std::chrono::system_clock::time_point received;
  asio::ip::udp::endpoint sender;
};

struct ListenerStats {
  std::uint64_t received = 0;
  std::uint64_t lines = 0;
  std::uint64_t dropped = 0;
  std::uint64_t rejected = 0;
  std::uint64_t rate_limited = 0;
  std::uint64_t malformed = 0;
  std::uint64_t oversize = 0;
  std::uint64_t keepalives_sent = 0;
  std::uint64_t keepalive_replies = 0;
  bool operator==(const ListenerStats&) const = default;
};

// "Received {} · lines {} · dropped {} · rejected {} · rate-limited {} · malformed {} ·
// keep-alives {}/{}" as the application shows the counters.
std::string stats_text(const ListenerStats& stats);

// What the listener's handle and its tasks share.
struct Shared {
  Shared(std::shared_ptr<Filter> filter, std::size_t capacity)
      : filter(std::move(filter)), capacity(capacity) {}

  // Appends a record, evicting the oldest one when the queue is full.
  void push(Record record);
  // At most max records from the front of the queue, oldest first; never waits.
  std::vector<Record> try_batch(std::size_t max);
  // The counters read one by one.
  ListenerStats stats() const;

  std::shared_ptr<Filter> filter;
  std::mutex queue_mutex;
  std::deque<Record> queue;
  const std::size_t capacity;
  Notify notify;

  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> lines{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> rejected{0};
  std::atomic<std::uint64_t> rate_limited{0};
  std::atomic<std::uint64_t> malformed{0};
  std::atomic<std::uint64_t> oversize{0};
  std::atomic<std::uint64_t> keepalives_sent{0};
  std::atomic<std::uint64_t> keepalive_replies{0};
  std::atomic<bool> stopped{false};
};

}  // namespace qlm_core::logs::listener

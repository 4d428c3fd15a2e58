/*
 * Passes accepted records from the listener to its reader through a bounded queue and counts what
 * happens on the way. push and try_batch share queue_mutex, while the counters are relaxed atomics
 * read outside it, so stats can mix values from slightly different moments.
 */
#include "core/logs/shared.h"

#include <fmt/format.h>

namespace qlm_core::logs::listener {

namespace {
void bump(std::atomic<std::uint64_t>& counter) {
  counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

std::string stats_text(const ListenerStats& s) {
  return fmt::format(
      "Received {} · lines {} · dropped {} · rejected {} · rate-limited {} · malformed {} · "
      "keep-alives {}/{}",
      s.received, s.lines, s.dropped, s.rejected, s.rate_limited, s.malformed, s.keepalive_replies,
      s.keepalives_sent);
}

void Shared::push(Record record) {
  {
    std::lock_guard lock(queue_mutex);
    if (queue.size() >= capacity) {
      queue.pop_front();
      bump(dropped);
    }
    queue.push_back(std::move(record));
  }
  // A record evicted later stays counted here. Notifying after the lock is released spares the
  // woken reader a wait for the mutex.
  bump(lines);
  notify.notify_one();
}

std::vector<Record> Shared::try_batch(std::size_t max) {
  std::vector<Record> out;
  std::lock_guard lock(queue_mutex);
  const std::size_t n = std::min(max, queue.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  return out;
}

ListenerStats Shared::stats() const {
  auto get = [](const std::atomic<std::uint64_t>& c) { return c.load(std::memory_order_relaxed); };
  // Filled by position, so the order must follow the fields of ListenerStats.
  return {get(received), get(lines),           get(dropped),
          get(rejected), get(rate_limited),    get(malformed),
          get(oversize), get(keepalives_sent), get(keepalive_replies)};
}

}  // namespace qlm_core::logs::listener

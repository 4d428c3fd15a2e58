#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace services::game_icons {

// Decides which app ids the fetch worker asks Steam for, and when: ids wait in arrival
// order, each is tried at most twice per run, and a failed first try comes back after the
// retry delay. Owned by the worker task alone.
class Planner {
 public:
  using Clock = std::chrono::steady_clock;

  // Queues an id unless it is 0, already queued, or already tried during this run.
  void want(std::uint32_t app_id);
  // Takes up to n ids from the front, counting an attempt for each.
  std::vector<std::uint32_t> next_batch(std::size_t n);
  // Queues again every id whose retry deadline is not later than now.
  void due(Clock::time_point now);
  // Schedules a retry after `delay` for a first failure; false when the id is given up.
  bool failed(std::uint32_t app_id, Clock::time_point now, Clock::duration delay);

  // The earliest retry deadline, if any retry waits.
  std::optional<Clock::time_point> next_deadline() const;
  std::size_t queued() const { return queue_.size(); }

 private:
  std::deque<std::uint32_t> queue_;
  std::unordered_set<std::uint32_t> queued_;
  std::unordered_map<std::uint32_t, std::uint8_t> attempts_;
  std::vector<std::pair<Clock::time_point, std::uint32_t>> retry_;
};

}  // namespace services::game_icons

/*
 * Keeps a queue of ids and a list of timed retries, both in memory for one run. An id enters
 * through want, leaves through next_batch, which counts the attempt, and after a reported failure
 * waits in retry_ until due queues it again. queued_ mirrors queue_, so the two must change
 * together.
 */
#include "services/game_icons/planner.h"

#include <algorithm>

namespace services::game_icons {

void Planner::want(std::uint32_t app_id) {
  if (app_id == 0 || attempts_.contains(app_id) || queued_.contains(app_id)) return;
  queued_.insert(app_id);
  queue_.push_back(app_id);
}

std::vector<std::uint32_t> Planner::next_batch(std::size_t n) {
  std::vector<std::uint32_t> batch;
  const std::size_t count = std::min(n, queue_.size());
  batch.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t id = queue_.front();
    queue_.pop_front();
    queued_.erase(id);
    ++attempts_[id];
    batch.push_back(id);
  }
  return batch;
}

void Planner::due(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, std::uint32_t>> later;
  for (const auto& [deadline, id] : retry_) {
    if (deadline > now) {
      later.emplace_back(deadline, id);
    } else if (queued_.insert(id).second) {
      queue_.push_back(id);
    }
  }
  retry_ = std::move(later);
}

bool Planner::failed(std::uint32_t app_id, Clock::time_point now, Clock::duration delay) {
  auto it = attempts_.find(app_id);
  // With one attempt counted the id gets a retry; once next_batch has counted the second, it is
  // given up.
  if (it == attempts_.end() || it->second >= 2) return false;
  retry_.emplace_back(now + delay, app_id);
  return true;
}

std::optional<Planner::Clock::time_point> Planner::next_deadline() const {
  if (retry_.empty()) return std::nullopt;
  return std::min_element(retry_.begin(), retry_.end())->first;
}

}  // namespace services::game_icons

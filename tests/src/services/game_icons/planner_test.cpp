/*
 * Checks the queue that picks which icon ids to request next. want adds ids, next_batch takes them
 * in order, and failed and due bring one back after a delay. Times are passed in, so no test
 * waits.
 */
#include "services/game_icons/planner.h"

#include <gtest/gtest.h>

namespace {

using services::game_icons::Planner;
using namespace std::chrono_literals;
using Ids = std::vector<std::uint32_t>;

TEST(IconPlanner, BatchesInRequestOrderAndSkipsRepeats) {
  Planner p;
  for (std::uint32_t id = 1; id <= 120; ++id) p.want(id);
  p.want(0);
  // Still queued from the loop, so the total stays 120: batches of 50, 50 and 20.
  p.want(5);
  EXPECT_EQ(p.next_batch(50).size(), 50u);
  p.want(5);  // already tried
  auto second = p.next_batch(50);
  EXPECT_EQ(second.front(), 51u);
  auto third = p.next_batch(50);
  EXPECT_EQ(third.size(), 20u);
  EXPECT_EQ(third.back(), 120u);
  EXPECT_TRUE(p.next_batch(50).empty());
}

TEST(IconPlanner, RetriesAFailedIdOnceAfterItsDelay) {
  Planner p;
  const auto t0 = Planner::Clock::now();
  p.want(7);
  EXPECT_EQ(p.next_batch(50), Ids{7});
  EXPECT_TRUE(p.failed(7, t0, 60s));
  EXPECT_EQ(p.next_deadline(), t0 + 60s);
  p.due(t0 + 59s);
  EXPECT_TRUE(p.next_batch(50).empty());
  p.due(t0 + 60s);
  EXPECT_EQ(p.next_batch(50), Ids{7});
  EXPECT_FALSE(p.failed(7, t0 + 61s, 60s));  // second failure: given up
  EXPECT_FALSE(p.next_deadline());
  EXPECT_FALSE(p.failed(99, t0, 60s));  // never taken
}

}  // namespace

#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_set.h"
#include "services/game_icons/cache.h"
#include "services/game_icons/planner.h"
#include "services/game_icons/steam.h"

namespace services::game_icons {

struct WorkerParams {
  std::size_t batch = 50;
  std::chrono::milliseconds pause{300};  // gathers the misses of one redraw into one batch
  std::chrono::milliseconds retry{60000};
  // Waits out the time left until the earliest retry; a plain timer when empty.
  std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)> retry_wait{};
};

// A running fetch worker. `saved` yields the app id of every icon saved, or 0 for the VAC
// badge; dropping the handle stops the worker.
struct Worker {
  // Ends the request channel when the handle goes: the worker keeps the cache (and so the
  // channel's sender) alive, so a wait left pending past the runtime's stop would keep
  // the worker and the cache alive in a cycle.
  struct EndRequests {
    qlm_core::runtime::Sender<std::uint32_t> requests;
    EndRequests() = default;
    explicit EndRequests(qlm_core::runtime::Sender<std::uint32_t> tx) : requests(std::move(tx)) {}
    EndRequests(EndRequests&&) noexcept = default;
    EndRequests& operator=(EndRequests&&) noexcept = default;
    ~EndRequests() { requests.end(); }
  };
  qlm_core::runtime::Receiver<std::uint32_t> saved;
  std::shared_ptr<qlm_core::runtime::TaskSet<bool>> task;
  EndRequests end_requests;  // last, so it runs before the task is cancelled
};

// Starts the one fetch worker of a cache on the runtime: nothing for a cache without a
// folder, a cache that already has a worker, or when Steam's client cannot be set up
// ("[game-icons] no HTTP client: {}").
std::optional<Worker> start(qlm_core::runtime::Runtime& runtime, std::shared_ptr<GameIcons> cache,
                            WorkerParams params = {});
// The same with another fetcher.
std::optional<Worker> start_with(qlm_core::runtime::Runtime& runtime,
                                 std::shared_ptr<GameIcons> cache, std::shared_ptr<Fetcher> fetcher,
                                 WorkerParams params = {});

// Counts of one batch, as its summary line gives them.
struct BatchSummary {
  int saved = 0;
  int retry = 0;
  int given_up = 0;
};

}  // namespace services::game_icons

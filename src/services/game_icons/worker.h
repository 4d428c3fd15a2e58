#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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
};

// A running fetch worker. `saved` yields the app id of every icon saved, or 0 for the VAC
// badge; dropping the handle stops the worker.
struct Worker {
  qlm_core::runtime::Receiver<std::uint32_t> saved;
  std::shared_ptr<qlm_core::runtime::TaskSet<bool>> task;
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

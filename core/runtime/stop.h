#pragma once

#include <atomic>
#include <memory>

namespace qlm_core::runtime {

class Runtime;

// A flag that turns true when `runtime`'s shutdown begins; always false for no runtime.
// Blocking jobs that can be interrupted (transfers) watch it, so the pool's join at shutdown
// never waits on the network.
std::shared_ptr<const std::atomic<bool>> stop_flag(const Runtime* runtime);

}  // namespace qlm_core::runtime

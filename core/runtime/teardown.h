#pragma once

#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <memory>

namespace qlm_core::runtime::detail {

// A task waiting on a channel is held by the channel it waits on; when its senders wait
// elsewhere too, nothing else ever ends them. The runtime drops such waiters when it stops,
// which ends the tasks with their owner.

// Registers a channel; `drop` destroys its waiter when that would resume on the context.
void register_channel(const std::shared_ptr<void>& state, void (*drop)(void*, const void*));

// Destroys every registered waiter that would resume on `context`. Called by the runtime
// once its threads have stopped.
void drop_channel_waiters(const void* context);

template <typename Executor>
const void* context_of(const Executor& executor) {
  return static_cast<const asio::execution_context*>(
      &asio::query(executor, asio::execution::context));
}

}  // namespace qlm_core::runtime::detail

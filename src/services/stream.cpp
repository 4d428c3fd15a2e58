/*
 * Finds a stream set's runtime and task set when first needed, and stops streams by emptying the
 * handler board before cancelling the tasks, so batches already queued for the UI find no handler.
 */
#include "services/stream.h"

#include "services/services.h"

namespace services {

Streams::Streams(QObject* owner, qlm_core::runtime::Runtime* runtime,
                 std::shared_ptr<void> keep_alive)
    : keep_alive_(std::move(keep_alive)),
      runtime_(runtime),
      board_(std::make_shared<detail::StreamBoard>()) {
  board_->owner = owner;
}

Streams::Streams(QObject* owner) : Streams(owner, nullptr) {
  from_hub_ = true;
}

Streams::~Streams() {
  stop();
}

void Streams::stop() {
  board_->running.clear();
  if (tasks_) tasks_->cancel();
}

qlm_core::runtime::Runtime* Streams::runtime() {
  if (!runtime_ && from_hub_) {
    auto hub = services();
    runtime_ = &hub->runtime();
    // The hub's handle is kept because `runtime_` is a raw pointer into it.
    keep_alive_ = std::move(hub);
  }
  return runtime_;
}

qlm_core::runtime::TaskSet<detail::StreamDone>& Streams::tasks(
    qlm_core::runtime::Runtime& runtime) {
  if (!tasks_) {
    tasks_ =
        std::make_unique<qlm_core::runtime::TaskSet<detail::StreamDone>>(runtime.io_executor());
  }
  // Nobody reads the tasks' results: let them go rather than pile up.
  tasks_->discard_ready();
  return *tasks_;
}

}  // namespace services

#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace state::rcon {

// What a command yields to its caller: the server's whole reply, or an error text.
struct ExecResult {
  bool ok = false;
  std::string text;

  static ExecResult reply(std::string text) { return {true, std::move(text)}; }
  static ExecResult error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const ExecResult&) const = default;
};

// The UI task of one command, on the UI thread. Callers attach continuations or drop it;
// the command runs either way.
class ExecTask {
 public:
  using Done = std::function<void(const ExecResult&)>;

  ExecTask() : state_(std::make_shared<State>()) {}
  // A task that is already finished (a command refused at once).
  static ExecTask ready(ExecResult result) {
    ExecTask task;
    task.state_->result = std::move(result);
    return task;
  }

  bool finished() const { return state_->result.has_value(); }
  const std::optional<ExecResult>& result() const { return state_->result; }

  // Runs `done` on the UI thread with the result, after the current update even when the
  // task has finished already, and only while `context` lives.
  void then(QObject* context, Done done) const {
    if (state_->result) {
      QMetaObject::invokeMethod(
          context, [done = std::move(done), result = *state_->result] { done(result); },
          Qt::QueuedConnection);
      return;
    }
    state_->waiters.push_back({context, std::move(done)});
  }

  // Finishes the task once; later calls do nothing.
  void finish(ExecResult result) const {
    if (state_->result) return;
    state_->result = std::move(result);
    auto waiters = std::move(state_->waiters);
    for (auto& w : waiters) {
      if (w.context) w.done(*state_->result);
    }
  }

 private:
  struct Waiter {
    QPointer<QObject> context;
    Done done;
  };
  struct State {
    std::optional<ExecResult> result;
    std::vector<Waiter> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace state::rcon

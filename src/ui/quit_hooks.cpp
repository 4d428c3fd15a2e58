/*
 * Runs quit steps in two passes: the work of each living owner is started before any of it is
 * waited for, so all waits share one deadline.
 */
#include "ui/quit_hooks.h"

#include <QPointer>
#include <utility>
#include <vector>

namespace ui {

namespace {

struct Hook {
  QPointer<QObject> owner;
  std::function<QuitWait()> step;
};

std::vector<Hook>& hooks() {
  static std::vector<Hook> list;
  return list;
}

}  // namespace

void add_quit_hook(QObject* owner, std::function<QuitWait()> hook) {
  hooks().push_back({owner, std::move(hook)});
}

void run_quit_hooks(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Emptying the list first lets a step add a hook without disturbing this loop.
  auto list = std::exchange(hooks(), {});
  std::vector<QuitWait> waits;
  for (auto& hook : list) {
    if (hook.owner) waits.push_back(hook.step());
  }
  for (auto& wait : waits) {
    if (wait) wait(deadline);
  }
}

}  // namespace ui

#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace ui {

// Waits until the work a quit hook started is done or the deadline has passed.
using QuitWait = std::function<void(std::chrono::steady_clock::time_point deadline)>;

// Registers a step to run when the application quits, while `owner` lives. The step starts
// its work on the runtime and returns the wait for it (or an empty wait).
void add_quit_hook(QObject* owner, std::function<QuitWait()> hook);

// Runs the hooks of living owners in the order they were added, then waits for all of them
// together, at most `limit`. Hooks run once; later calls find none. Called by main() after
// the event loop has ended.
void run_quit_hooks(std::chrono::milliseconds limit);

}  // namespace ui

/*
 * Debounces layout saves: a single-shot timer restarts on each request, and its timeout hands
 * copies of the snapshot, folder and writer to a one-thread pool, which logs a failed write to
 * stderr.
 */
#include "app/layout_saver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

float clamp_ratio(float ratio) {
  // std::clamp would return NaN unchanged, since comparisons with it are false.
  if (!std::isfinite(ratio)) return 0.5f;
  return std::clamp(ratio, 0.12f, 0.88f);
}

LayoutSaver::LayoutSaver(std::filesystem::path config_dir, std::chrono::milliseconds delay,
                         QObject* parent)
    : QObject(parent), config_dir_(std::move(config_dir)), writer_(&persist::layout::save) {
  // One thread: writes land in the order they were asked for.
  pool_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  timer_.setInterval(delay);
  connect(&timer_, &QTimer::timeout, this, &LayoutSaver::write);
}

void LayoutSaver::schedule(const persist::layout::Layout& layout) {
  snapshot_ = layout;
  timer_.start();
}

LayoutSaver::~LayoutSaver() {
  pool_.waitForDone();
}

void LayoutSaver::write() {
  // Raised before queuing, so pending() stays true between the timer's expiry and the write's end.
  ++writing_;
  pool_.start([this, writer = writer_, dir = config_dir_, layout = snapshot_] {
    auto result = writer(dir, layout);
    if (!result) {
      std::fprintf(stderr, "[layout] could not save: %s\n", result.error().message.c_str());
    }
    --writing_;
  });
}

}  // namespace app

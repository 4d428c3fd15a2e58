#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include "persist/files.h"
#include "persist/layout/layout.h"

namespace app {

// Keeps a split ratio within [0.12, 0.88]; a ratio that is not finite becomes 0.5.
float clamp_ratio(float ratio);

// The debounced layout save: each request snapshots the layout and (re)starts one timer, so
// a burst of changes writes only the last snapshot, `delay` after the last request. The file
// is written (and synced) on a thread of its own, one write after another: a sync can take
// tens of milliseconds, which the UI thread must not wait for.
class LayoutSaver : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<persist::IoResult(const std::filesystem::path&,
                                                 const persist::layout::Layout&)>;

  explicit LayoutSaver(std::filesystem::path config_dir,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(500),
                       QObject* parent = nullptr);
  // Waits for a write under way, so the file is never left half-replaced at quit.
  ~LayoutSaver() override;

  // Snapshots `layout` now; the earlier pending snapshot is never written.
  void schedule(const persist::layout::Layout& layout);
  // A snapshot waits for its time or is being written.
  bool pending() const { return timer_.isActive() || writing_.load() > 0; }
  // Tests replace the file write; it runs on the saver's thread.
  void set_writer(Writer writer) { writer_ = std::move(writer); }

 private:
  void write();

  std::filesystem::path config_dir_;
  persist::layout::Layout snapshot_;
  QTimer timer_;
  Writer writer_;
  std::atomic<int> writing_{0};
  QThreadPool pool_;
};

}  // namespace app

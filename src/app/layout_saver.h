#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>

#include "persist/files.h"
#include "persist/layout/layout.h"

namespace app {

// Keeps a split ratio within [0.12, 0.88]; a ratio that is not finite becomes 0.5.
float clamp_ratio(float ratio);

// The debounced layout save: each request snapshots the layout and (re)starts one timer, so
// a burst of changes writes only the last snapshot, `delay` after the last request.
class LayoutSaver : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<persist::IoResult(const std::filesystem::path&,
                                                 const persist::layout::Layout&)>;

  explicit LayoutSaver(std::filesystem::path config_dir,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(500),
                       QObject* parent = nullptr);

  // Snapshots `layout` now; the earlier pending snapshot is never written.
  void schedule(const persist::layout::Layout& layout);
  bool pending() const { return timer_.isActive(); }
  // Tests replace the file write.
  void set_writer(Writer writer) { writer_ = std::move(writer); }

 private:
  void write();

  std::filesystem::path config_dir_;
  persist::layout::Layout snapshot_;
  QTimer timer_;
  Writer writer_;
};

}  // namespace app

#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "services/services.h"

namespace perf {
class Probe;
}

namespace app {

// What main() hands to launch().
struct LaunchContext {
  std::filesystem::path config_dir;
  std::shared_ptr<services::Services> services;
  std::shared_ptr<perf::Probe> probe;
  std::uint64_t demo_rows = 0;
};

inline constexpr const char* kWindowTitle = "Tarvik";
inline constexpr const char* kApplicationId = "com.vantro.tarvik.native";

// Runs once on the UI thread after the application exists: registers the embedded fonts,
// installs the services global, the key bindings, the quit action and the quit-on-last-
// window rule, then opens the main window (centred, QLM_WINDOW_SIZE or the default size,
// without activation when QLM_BACKGROUND is "1") and returns it. Its root view is the
// window itself. The caller owns the window.
QWidget* launch(const LaunchContext& context);

}  // namespace app

#include <QApplication>
#include <memory>

#include "app/launch.h"
#include "app/startup.h"
#include "core/keychain/system.h"
#include "demo/demo.h"
#include "perf/probe.h"
#include "persist/config_dir.h"
#include "services/services.h"
#include "ui/quit_hooks.h"

int main(int argc, char** argv) {
  app::tune_allocator();
  app::settle_session_bus();
  app::LaunchContext context;
  context.probe = std::make_shared<perf::Probe>(perf::Probe::from_env(perf::Clock::now()));
  context.config_dir = persist::config_dir();
  context.demo_rows = demo::row_count();
  context.services = services::Services::start(app::history_path(context.config_dir));

  QApplication application(argc, argv);
  std::unique_ptr<QWidget> window(app::launch(context));
  const int code = application.exec();
  // A keychain whose prompt nobody answers must not hold the quit: its calls end here, before
  // anything waits for the threads that made them.
  qlm_core::keychain::cancel_all();
  // Background work that must not be cut off (the log listener's router mapping).
  ui::run_quit_hooks(std::chrono::seconds(6));
  return code;
}

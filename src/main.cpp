#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/launch.h"
#include "app/startup.h"
#include "services/services.h"

namespace {

// The configuration folder: QLM_CONFIG_DIR when set and not empty, else the user's folder.
std::filesystem::path config_dir() {
  if (auto dir = app::env_text("QLM_CONFIG_DIR"); dir && !dir->empty()) return *dir;
  if (auto xdg = app::env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return std::filesystem::path(*xdg) / "tarvik";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "tarvik";
}

}  // namespace

int main(int argc, char** argv) {
  app::LaunchContext context;
  context.config_dir = config_dir();
  context.services = services::Services::start(app::history_path(context.config_dir));

  QApplication application(argc, argv);
  std::unique_ptr<QWidget> window(app::launch(context));
  return application.exec();
}

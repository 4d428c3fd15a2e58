/*
 * Brings the application up and returns its main window, already shown. Process-wide state is set
 * first (fonts, services, settings, update state, key bindings, quit action), so it is in place
 * when make_root constructs the Workspace. A font failure is only printed, while a missing
 * platform window ends the process.
 */
#include "app/launch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "app/dialog_factory.h"
#include "app/startup.h"
#include "app/status_texts.h"
#include "app/workspace.h"
#include "keys/actions.h"
#include "keys/bindings.h"
#include "services/history/recorder.h"
#include "services/update/install.h"
#include "state/settings/settings.h"
#include "state/update/update_state.h"
#include "ui/action.h"
#include "ui/overlay.h"
#include "ui/quit_hooks.h"

namespace app {

namespace {

QWidget* make_root(const LaunchContext& context) {
  WorkspaceOptions options;
  options.dialogs = app_dialogs();
  options.game_icons_dir = services::update::install::cache_dir() / "game-icons";
  // Demo rows are synthetic: a demonstration fetches no icons unless Steam is stood in for
  // on loopback.
  const char* icons_base = std::getenv("QLM_STEAM_ICONS_BASE");
  // With 0 demo rows icons are fetched; with 50, only if the variable is set and not empty. getenv
  // gives null when unset, hence the pointer test first.
  options.fetch_game_icons = context.demo_rows == 0 || (icons_base && *icons_base);
  return new Workspace(context.services, context.config_dir,
                       static_cast<std::uint32_t>(context.demo_rows), context.probe,
                       std::move(options));
}

}  // namespace

QWidget* launch(const LaunchContext& context) {
  if (auto error = register_fonts(embedded_fonts())) {
    std::fprintf(stderr, "[fonts] could not load Geist: %s\n", error->c_str());
  }
  services::ServicesGlobal::set(context.services);
  state::settings::init(context.config_dir);
  state::update::Options update_options;
  update_options.app_version = kVersion;
  state::update::UpdateState::init(context.config_dir, std::move(update_options));
  keys::install_bindings();
  ui::on_global_action(keys::Quit::name, [] {
    QCoreApplication::quit();
    return true;
  });
  QGuiApplication::setQuitOnLastWindowClosed(true);
  QGuiApplication::setDesktopFileName(kApplicationId);

  const QSize size = window_size();
  // Moving the centre keeps the size: 1000x700 on an available area of 1920x1040 at the origin
  // lands at 460,170. Without a primary screen the window stays at 0,0.
  QRect bounds(QPoint(0, 0), size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    bounds.moveCenter(screen->availableGeometry().center());
  }
  const bool background = background_start();

  QWidget* window = make_root(context);
  window->setWindowTitle(kWindowTitle);
  window->setMinimumSize(kMinimumWindowSize);
  window->setGeometry(bounds);
  // Takes effect when the window is shown, so it must precede show().
  window->setAttribute(Qt::WA_ShowWithoutActivating, background);
  ui::OverlayLayer::install(window);
  // The last samples of the run are written before the runtime stops, within the quit's bound.
  if (auto recorder = context.services->recorder()) {
    // The hook holds its own copy of the recorder, since it runs long after this call.
    ui::add_quit_hook(window, [recorder]() -> ui::QuitWait { return recorder->flush(); });
  }
  window->show();
  // The handle exists only once show() has created the native window.
  if (!window->windowHandle()) {
    std::fprintf(stderr, "open window: the platform gave no window\n");
    std::exit(EXIT_FAILURE);
  }
  // Either call could take focus from the user, which a background start avoids.
  if (!background) {
    window->raise();
    window->activateWindow();
  }
  return window;
}

}  // namespace app

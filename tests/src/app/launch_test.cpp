/*
 * Launches the application inside the test process and checks its window, its I/O threads and the
 * ways its event loop ends. The suite's set-up points configuration, cache and assets at a
 * temporary folder named after the process id, then starts one services hub that the tests share.
 * Variables meant for a single launch are set just before it and removed right after, so they do
 * not reach the next one.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/launch.h"
#include "app/startup.h"
#include "app_fixture.h"
#include "services/services.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace fs = std::filesystem;

namespace {

// Reads the name of each thread of this process from /proc, so it works on Linux only. The kernel
// keeps at most 15 characters of a name; a longer one would never match.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    count += line == name;
  }
  return count;
}

// Runs the event loop after `kick`; a watchdog ends a loop that never quits.
int run_loop(std::function<void()> kick, bool& hung) {
  // The timer fires only once exec() runs, so kick acts inside the loop; a quit requested before
  // that would have no effect.
  QTimer::singleShot(0, kick);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    hung = true;
    QCoreApplication::exit(2);
  });
  watchdog.start(30000);
  return test_app().exec();
}

class Launch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_app();
    config = fs::temp_directory_path() / ("launch-test-" + std::to_string(::getpid()));
    fs::create_directories(config / "assets");
    setenv("QLM_CONFIG_DIR", config.c_str(), 1);
    setenv("QLM_CACHE_DIR", (config / "cache").c_str(), 1);
    // The update check at start goes to loopback, where nothing listens.
    setenv("QLM_UPDATE_URL", "http://127.0.0.1:9/latest.json", 1);
    setenv("QLM_ASSETS", (config / "assets").c_str(), 1);  // no country database there
    unsetenv("QLM_NO_HISTORY");
    unsetenv("QLM_PERF_FILE");
    ::testing::internal::CaptureStderr();
    // The hub starts once for the suite, so its error output is kept here for the test that checks
    // it.
    hub = services::Services::start(app::history_path(config));
    startup_log = ::testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() { fs::remove_all(config); }

  app::LaunchContext context() const { return {config, hub, nullptr, 0}; }

  static inline fs::path config;
  static inline std::shared_ptr<services::Services> hub;
  static inline std::string startup_log;
};

TEST_F(Launch, HubReportsTheMissingCountryDatabaseOnce) {
  const auto missing = (config / "assets" / "dbip-country-lite.mmdb").string();
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(startup_log.rfind("[geoip] invalid input: geoip database " + missing + ": ", 0), 0u)
      << startup_log;
  EXPECT_EQ(std::count(startup_log.begin(), startup_log.end(), '\n'), 1);
  EXPECT_EQ(hub->geo(), nullptr);
  EXPECT_NE(hub->recorder(), nullptr);  // its open runs later on the runtime
  EXPECT_EQ(hub->history_path(), config / "history.sqlite");
}

TEST_F(Launch, OpensTheWindowWithTwoIoThreadsAndQuitsOnTheQuitKey) {
  setenv("QLM_WINDOW_SIZE", "1280x800", 1);
  std::unique_ptr<QWidget> window(app::launch(context()));
  unsetenv("QLM_WINDOW_SIZE");
  EXPECT_EQ(services::services(), hub);
  EXPECT_TRUE(ui::Global<state::settings::SettingsGlobal>::has());
  EXPECT_EQ(window->size(), QSize(1280, 800));
  EXPECT_EQ(window->minimumSize(), QSize(960, 600));
  EXPECT_EQ(window->windowTitle(), "Tarvik");
  EXPECT_EQ(window->objectName(), "workspace");
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(threads_named("qlm-io"), 2);
  EXPECT_TRUE(QFontDatabase::families().contains("Geist"));

  bool hung = false;
  const int code =
      run_loop([&] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); }, hung);
  EXPECT_FALSE(hung);
  EXPECT_EQ(code, 0);  // nothing but the quit action ends this loop: the window stayed open
}

TEST_F(Launch, QuitsWhenTheLastWindowClosesAndOpensInTheBackground) {
  setenv("QLM_BACKGROUND", "1", 1);
  std::unique_ptr<QWidget> window(app::launch(context()));
  unsetenv("QLM_BACKGROUND");
  EXPECT_EQ(window->size(), QSize(1360, 860));
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->isVisible());

  bool hung = false;
  const int code = run_loop([&] { window->close(); }, hung);
  EXPECT_FALSE(hung);
  EXPECT_EQ(code, 0);
  // Each launch is given the suite's hub, so a second one in this process must not add I/O
  // threads.
  EXPECT_EQ(threads_named("qlm-io"), 2);
}

}  // namespace

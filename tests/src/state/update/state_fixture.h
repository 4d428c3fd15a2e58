/*
 * Gives each test an updater that talks to a release server on loopback, with its own
 * configuration, cache and application folders. SetUp prepares the log, the shared services and an
 * installed 2.1.0 bundle, and init starts the updater with options tied to the fixture's clock and
 * quit counter. A test can change the server, the environment or the options before it starts the
 * updater.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <memory>

#include "services/services.h"
#include "services/update/log.h"
#include "src/services/update/release_server.h"
#include "state/update/update_state.h"
#include "support/env_var.h"
#include "support/kit_fixture.h"

namespace update_state_test {

// One folder for the whole process, so the log path stays valid from one test to the next.
inline const fakes::TempFolder& log_folder() {
  static fakes::TempFolder folder;
  return folder;
}

// The update state of one test, against a release server on loopback, with the macOS tools
// stood in for and a fake installed bundle.
class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    services::update::log::set_path(log_folder() / "update.log");
    // The services and their runtime are made by the first test and kept; teardown removes only
    // the update state.
    if (!services::ServicesGlobal::has()) {
      services::ServicesGlobal::set(
          services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>()));
    }
    ui::Global<state::update::UpdateState>::reset();
    update_test::write_bundle(apps, "Tarvik.app", "2.1.0");
  }
  void TearDown() override { ui::Global<state::update::UpdateState>::reset(); }

  state::update::Options options() {
    state::update::Options o;
    o.app_version = "2.1.0";
    o.detect = [this] {
      return services::update::install::InstallKind{
          services::update::install::MacApp{apps / "Tarvik.app"}};
    };
    o.now = [this] { return clock; };
    o.quit = [this] { ++quits; };
    // The child exits at once and is reaped here, so the id belongs to a process that has already
    // ended and nobody waits for the test process to quit. _exit keeps the child from running the
    // parent's exit handlers.
    o.pid = [] {
      pid_t pid = ::fork();
      if (pid == 0) ::_exit(0);
      ::waitpid(pid, nullptr, 0);
      return static_cast<std::uint32_t>(pid);
    };
    o.timing = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                std::chrono::milliseconds(10)};
    return o;
  }
  std::shared_ptr<state::update::UpdateState> init() {
    return state::update::UpdateState::init(config.path(), options());
  }
  static bool wait(const std::function<bool()>& done, int ms = 20000) {
    return QTest::qWaitFor(done, ms);
  }
  static std::string log() { return log_folder().read("update.log"); }
  std::size_t manifest_requests() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so archive downloads are not counted.
    for (const auto& r : release.server.requests()) n += r.target == "/latest.json";
    return n;
  }

  update_test::ToolShims shims;
  update_test::ReleaseServer release;
  fakes::TempFolder config, cache, apps;
  // Members are initialized in declaration order: the variables take their values from the folders
  // and the server, which must stay declared above them.
  test_support::EnvVar cache_var{"QLM_CACHE_DIR", cache.path().c_str()};
  test_support::EnvVar url_var{"QLM_UPDATE_URL", release.url().c_str()};
  test_support::EnvVar key_var{"QLM_UPDATE_PUBKEY", release.key.public_key().c_str()};
  std::uint64_t clock = 1700000000;
  int quits = 0;
};

}  // namespace update_state_test

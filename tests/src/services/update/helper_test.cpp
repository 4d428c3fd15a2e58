#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bundle.h"
#include "fakes/temp_folder.h"
#include "services/update/install.h"
#include "support/env_var.h"

namespace {

namespace install = services::update::install;
using install::InstallKind;
using install::LaunchOptions;
using install::MacApp;
using install::Staged;
using update_test::ToolShims;
using update_test::write_bundle;
using namespace std::chrono_literals;

TEST(InstallHelper, QuotesForTheShell) {
  EXPECT_EQ(install::sh_quote("a'b"), "'a'\\''b'");
  EXPECT_EQ(install::env_arg("QLM_X", "it's"), " --env 'QLM_X=it'\\''s'");
  EXPECT_EQ(install::path_arg("/a b"), " '/a b'");
}

TEST(InstallHelper, PassesOnTheAppsVariablesButNotTheTestSwitches) {
  test_support::EnvVar a("QLM_UPDATE_URL", "http://127.0.0.1:9/l");
  test_support::EnvVar b("QLM_CONFIG_DIR", "/c");
  test_support::EnvVar c("QLM_PERF_FILE", "/p");
  test_support::EnvVar d("QLM_UPDATE_PUBKEY", "k");
  test_support::EnvVar e("QLM_UPDATE_AUTO_RESTART", "1");
  test_support::EnvVar f("OTHER", "x");
  std::vector<std::pair<std::string, std::string>> ours;
  for (auto& p : install::passthrough_env()) {
    if (p.first.starts_with("QLM_UPDATE") || p.first == "QLM_CONFIG_DIR" ||
        p.first == "QLM_PERF_FILE" || p.first == "OTHER") {
      ours.push_back(p);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"QLM_CONFIG_DIR", "/c"}, {"QLM_UPDATE_URL", "http://127.0.0.1:9/l"}}));
}

TEST(InstallHelper, TheScriptNamesItsVariablesAndRelaunchCommand) {
  Staged staged{InstallKind{MacApp{"/A/It's.app"}},
                "2.3.0",
                "/c/u/2.3.0/unpacked/Tarvik.app",
                {"/c/u/2.3.0"}};
  LaunchOptions options{"/cfg/update.log", {{"QLM_A", "1"}, {"QLM_B", "x'y"}}, 4242, true};
  auto script = install::helper_mac("/A/It's.app", staged.path, staged, options);
  EXPECT_TRUE(
      script.starts_with("#!/bin/sh\n# Tarvik update helper, written by the app; it "
                         "deletes itself.\n# Waits for the app to quit, swaps the app "
                         "bundle, relaunches it.\nPID=4242\nAPP='/A/It'\\''s.app'\n"))
      << script;
  EXPECT_NE(script.find("BACKUP='/A/.It'\\''s.app.update-backup-4242'\n"), std::string::npos);
  EXPECT_NE(script.find(" --env 'QLM_A=1' --env 'QLM_B=x'\\''y' \"$APP\""), std::string::npos);
  EXPECT_NE(script.find("rm -rf '/c/u/2.3.0'; rm -f \"$0\""), std::string::npos);
  EXPECT_EQ(
      install::helper_script(Staged{InstallKind{install::ManualOnly{"why"}}, "2", "", {}}, options)
          .error()
          .text,
      "why");
}

// Runs the helper the way the app does, against a fake bundle tree, and waits until the
// script has deleted itself.
class HelperRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bundle(apps, "It's Apps/Tarvik.app", "2.1.0");
    write_bundle(cache, "updates/2.3.0/unpacked/Tarvik.app", "2.3.0");
  }
  static std::uint32_t dead_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint32_t>(pid);
  }
  std::string run(LaunchOptions options) {
    Staged staged{InstallKind{MacApp{app()}},
                  "2.3.0",
                  cache / "updates/2.3.0/unpacked/Tarvik.app",
                  {cache / "updates/2.3.0"}};
    options.log = config / "update.log";
    auto launched = install::launch(staged, options);
    if (!launched) return launched.error();
    const auto script = cache / ("updates/update-helper-" + std::to_string(::getpid()) + ".sh");
    struct stat st {};
    if (::stat(script.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    for (int i = 0; i < 3000 && std::filesystem::exists(script); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(std::filesystem::exists(script)) << "the script deletes itself";
    // It relaunches after deleting itself.
    if (options.relaunch) {
      for (int i = 0; i < 3000 && shims.calls("open").empty(); ++i) {
        std::this_thread::sleep_for(10ms);
      }
    }
    return config.read("update.log");
  }
  std::filesystem::path app() const { return apps / "It's Apps/Tarvik.app"; }
  std::string installed_version() const {
    return *install::plist_value(app() / "Contents/Info.plist", "CFBundleShortVersionString");
  }

  ToolShims shims;
  fakes::TempFolder apps, cache, config;
  test_support::EnvVar cache_var{"QLM_CACHE_DIR", cache.path().c_str()};
};

TEST_F(HelperRun, InstallsAndRelaunches) {
  auto log = run(LaunchOptions{{}, {{"QLM_CONFIG_DIR", "/c f"}}, dead_pid(), true});
  EXPECT_NE(log.find(" [helper] the app quit; installing 2.3.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" [helper] installed 2.3.0\n"), std::string::npos) << log;
  EXPECT_EQ(installed_version(), "2.3.0");
  EXPECT_FALSE(cache.exists("updates/2.3.0"));
  EXPECT_EQ(shims.calls("open"), "--env QLM_CONFIG_DIR=/c f " + app().string() + "\n");
  for (auto& e : std::filesystem::directory_iterator(apps / "It's Apps")) {
    EXPECT_EQ(e.path().filename(), "Tarvik.app") << "no backup left behind";
  }
}

TEST_F(HelperRun, AWrongVersionIsRolledBack) {
  write_bundle(cache, "updates/2.3.0/unpacked/Tarvik.app", "2.2.0");
  auto log = run(LaunchOptions{{}, {}, dead_pid(), false});
  EXPECT_NE(log.find("[helper] could not put the new app in place; restoring the old one\n"),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("[helper] the old app is back\n")) << log;
  EXPECT_EQ(installed_version(), "2.1.0");
  EXPECT_EQ(shims.calls("open"), "") << "no relaunch when installing at quit";
}

TEST_F(HelperRun, GivesUpWhenTheAppDoesNotQuit) {
  LaunchOptions options{{}, {}, static_cast<std::uint32_t>(::getpid()), true};
  options.wait_ticks = 2;
  auto log = run(options);
  EXPECT_TRUE(log.ends_with("[helper] the app did not quit within 2 minutes; update cancelled\n"))
      << log;
  EXPECT_EQ(installed_version(), "2.1.0");
  EXPECT_FALSE(cache.exists("updates/2.3.0"));
  EXPECT_EQ(shims.calls("open"), "");
}

}  // namespace

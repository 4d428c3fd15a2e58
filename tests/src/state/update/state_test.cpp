/*
 * Takes the updater through check, download, staging and relaunch, and judges it by its step, its
 * check note, the saved check state and the log. With an empty configuration folder init starts a
 * check by itself; a test that wants a quiet updater first saves a check stamped with the current
 * clock and then feeds in events by hand. Checks and downloads finish asynchronously, so the tests
 * wait for a condition before they look at the result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "dialogs/about/about_dialog.h"
#include "kit/button/button.h"
#include "services/update/check.h"
#include "state/settings/settings.h"
#include "state_fixture.h"

namespace {

using namespace state::update;
using update_state_test::UpdateFixture;
namespace upd = services::update;

TEST(UpdateTexts, ProgressAndSizes) {
  // A total of 0 means the size is unknown, so neither sizes nor a percentage appear.
  EXPECT_EQ(progress_text("2.2.0", 500, 0), "Downloading 2.2.0\u2026");
  // The percentage rounds down and the kilobytes round up: 999999 of 1000000 bytes is 99 %, yet
  // 999.999 KB reads as 1000 KB. The unit follows the exact byte count, so only the full million
  // turns into MB.
  EXPECT_EQ(progress_text("2.2.0", 999999, 1000000),
            "Downloading 2.2.0\u2026 1000 KB of 1.0 MB (99 %)");
  EXPECT_EQ(size_text(0), "0 KB");
  // Any started kilobyte counts as a whole one, so 1 and 1000 bytes both give 1 KB and 1001 gives
  // 2 KB.
  EXPECT_EQ(size_text(1), "1 KB");
  EXPECT_EQ(size_text(1000), "1 KB");
  EXPECT_EQ(size_text(1001), "2 KB");
  EXPECT_EQ(size_text(1500000), "1.5 MB");
}

// The whole road: the check at start finds the release, it downloads by itself, is verified
// and staged, and in test mode installs at once: the helper swaps the fake bundle and opens
// it again.
TEST_F(UpdateFixture, AnUpdateRunsFromTheCheckToTheRelaunch) {
  test_support::EnvVar restart("QLM_UPDATE_AUTO_RESTART", "1");
  auto u = init();
  ASSERT_TRUE(wait([&] { return std::holds_alternative<Installing>(u->step()); })) << log();
  // The quit callback only counts, so the test process lives on to watch the helper.
  EXPECT_EQ(quits, 1);
  // The helper works on after the step has become Installing. It opens the bundle after the swap,
  // so this call has to be seen before the version in the bundle is read.
  EXPECT_TRUE(wait([&] { return !shims.calls("open").empty(); }));
  EXPECT_EQ(*upd::install::plist_value(apps / "Tarvik.app/Contents/Info.plist",
                                       "CFBundleShortVersionString"),
            "2.3.0");
  const auto text = log();
  for (const char* line :
       {"[app] check: latest is 2.3.0 (signed)", "[app] downloading 2.3.0 automatically",
        "[app] 2.3.0: SHA-256 matches the signed checksum", "[app] 2.3.0 is ready to install",
        "[app] test mode: restarting without a click (QLM_UPDATE_AUTO_RESTART)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The helper writes to the log of the configuration folder.
  EXPECT_NE(config.read("update.log").find("[helper] installed 2.3.0\n"), std::string::npos);
  // The relaunched copy gets the app's variables but not the test switches.
  const auto open = shims.calls("open");
  EXPECT_NE(open.find("--env QLM_UPDATE_URL="), std::string::npos) << open;
  EXPECT_EQ(open.find("QLM_UPDATE_PUBKEY"), std::string::npos) << open;
  EXPECT_EQ(open.find("QLM_UPDATE_AUTO_RESTART"), std::string::npos) << open;
  EXPECT_EQ(upd::load(config.path()).latest->version, "2.3.0");
}

TEST_F(UpdateFixture, TheDailyRuleDecidesTheAutomaticCheck) {
  struct Case {
    // Seconds between the last check and the clock. One day is 86400: 86399 is a second too early
    // and 86400 is due. With -1 the last check lies in the future, at 1700000001, and that counts
    // as due too.
    std::int64_t ago;
    bool checks;
  };
  for (const Case& c : {Case{86399, false}, Case{86400, true}, Case{-1, true}}) {
    // The decision is made as the updater starts, so each pass needs a new one.
    ui::Global<UpdateState>::reset();
    ASSERT_TRUE(
        upd::save(config.path(), upd::CheckState{static_cast<std::uint64_t>(clock - c.ago), {}, {}})
            .ok());
    // The server keeps its requests across the passes, so only the growth since this point tells
    // whether this pass asked for the manifest.
    const auto before = manifest_requests();
    auto u = init();
    EXPECT_EQ(u->checking(), c.checks) << c.ago;
    wait([&] { return !u->checking(); });
    EXPECT_EQ(manifest_requests() > before, c.checks) << c.ago;
  }
}

TEST_F(UpdateFixture, AUserCheckJoinsTheRunningOneAndHearsItsResult) {
  // This server offers the version that is already installed, so the check ends as up to date.
  update_test::ReleaseServer current("2.1.0");
  test_support::EnvVar same("QLM_UPDATE_URL", current.url().c_str());
  auto u = init();
  ASSERT_TRUE(u->checking());
  // The check begun by init is still running. The user's request attaches to it instead of
  // starting a second one, and from then on the note reports the outcome.
  u->check_now(true);
  EXPECT_EQ(u->check_note().kind, CheckNote::Kind::Requested);
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  EXPECT_EQ(u->check_note().kind, CheckNote::Kind::UpToDate);
  // This counts requests of every kind, so a single one also rules out a download.
  EXPECT_EQ(current.server.requests().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step())) << "the same version never downloads";
}

TEST_F(UpdateFixture, AFailedUserCheckIsShownAndCountsAsACheck) {
  // Nothing is expected to listen on port 1, so the connection is refused at once and the test
  // need not sit through a timeout.
  test_support::EnvVar gone("QLM_UPDATE_URL", "http://127.0.0.1:1/latest.json");
  // A check of age 0 is not due, which leaves the user's check as the only one.
  ASSERT_TRUE(upd::save(config.path(), upd::CheckState{clock, {}, {}}).ok());
  auto u = init();
  u->check_now(true);
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  EXPECT_EQ(u->check_note(),
            (CheckNote{CheckNote::Kind::Failed, "could not connect to the download server"}));
  EXPECT_EQ(upd::load(config.path()).last_check, clock);
}

TEST_F(UpdateFixture, OnlyTheUsersOwnCheckBringsADismissedReleaseBack) {
  // A last check at 0 makes the automatic check due, and 2.3.0 is stored as dismissed. That check
  // finds the release but leaves it alone.
  ASSERT_TRUE(upd::save(config.path(), upd::CheckState{0, {}, std::string("2.3.0")}).ok());
  auto u = init();
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  EXPECT_EQ(u->check().dismissed, "2.3.0");
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
  u->check_now(true);
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  EXPECT_FALSE(u->check().dismissed.has_value());
  EXPECT_FALSE(std::holds_alternative<Idle>(u->step())) << "it downloads now";
  // Ends the download that the user's check has started, so it is not left running at the end of
  // the test.
  u->cancel_download();
}

TEST_F(UpdateFixture, ACancelledDownloadIsNotStartedAgainByItself) {
  auto u = init();
  ASSERT_TRUE(wait([&] { return std::holds_alternative<Downloading>(u->step()); }));
  // Read while the download runs, so that the late event below carries the number of the cancelled
  // run.
  const auto generation = u->generation();
  u->cancel_download();
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
  EXPECT_EQ(u->cancelled(), "2.3.0");
  // A progress event of the cancelled run that was already on its way changes nothing.
  u->apply_event(upd::pipeline::Progress{"2.3.0", 5, 10}, generation);
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
  // The check finds 2.3.0 again, but the remembered cancellation holds it back.
  u->check_now(false);
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
  // An explicit start forgets the cancellation, and the download may then run to its end.
  u->start();
  EXPECT_FALSE(u->cancelled().has_value());
  EXPECT_TRUE(std::holds_alternative<Downloading>(u->step()));
  ASSERT_TRUE(wait([&] { return std::holds_alternative<Ready>(u->step()); })) << log();
}

// 400,000 bytes arrive at once and then nothing more: the About dialog shows them while the
// download waits, and its Cancel button ends it.
TEST_F(UpdateFixture, TheDownloadShowsWhatArrivedBeforeAStall) {
  // With a million bytes in total, the 400,000 that arrive read as 400 KB of 1.0 MB, or 40 %.
  release.archive = std::string(1000000, 'z');
  auto stalled = release.archive_reply();
  stalled.stall_after = 400000;
  release.publish();
  // Registered after publish, so that the stalling reply is the one served for the archive.
  release.server.on("/d/" + release.name, stalled);
  auto o = options();
  // With a short limit the stalled transfer could time out before the dialog has been looked at.
  o.timing.chunk = std::chrono::minutes(10);
  auto u = UpdateState::init(config.path(), o);
  QWidget window;
  window.resize(1360, 860);
  window.show();
  auto* about = dialogs::about::open_about(&window, "2.1.0");
  // Looks the label up on every call, so it still works if the dialog replaces it; without a label
  // the text is empty and the wait simply goes on.
  auto status = [about] {
    auto* l = about->findChild<QLabel*>("about-status");
    return l ? l->text().toStdString() : std::string();
  };
  ASSERT_TRUE(wait([&] { return status() == "Downloading 2.3.0\u2026 400 KB of 1.0 MB (40 %)"; }))
      << status();
  // The picture is saved only when a build folder is named in the environment; the test's result
  // does not depend on it.
  if (const char* dir = std::getenv("TARVIK_BUILD_DIR")) {
    about->grab().save(QString(dir) + "/about-download-stalled.png");
  }
  auto* cancel = about->findChild<kit::button::Button*>("about-cancel");
  ASSERT_NE(cancel, nullptr);
  // The click goes through the real button, and Idle is expected right after it without a wait:
  // cancelling takes effect at once.
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
  about->close();
}

// A copy that updates by hand on a system the release has no package for keeps the
// release's page, not the macOS package.
TEST_F(UpdateFixture, AManualCopyWithoutAPackageOfItsOwnKeepsTheReleasePage) {
#if defined(__APPLE__) || defined(_WIN32)
  GTEST_SKIP() << "this system has packages of its own";
#endif
  // The page is part of what the server publishes, so it has to be set before publish.
  release.extra["page"] = release.server.url("/releases/2.3.0");
  release.publish();
  auto o = options();
  o.detect = [] {
    return upd::install::InstallKind{upd::install::ManualOnly{"Updates are installed by hand."}};
  };
  auto u = UpdateState::init(config.path(), o);
  ASSERT_TRUE(wait([&] { return !u->checking(); }));
  ASSERT_TRUE(u->check().latest.has_value()) << log();
  EXPECT_EQ(u->check().latest->url, release.server.url("/releases/2.3.0"));
  // Without a package the url is a page for a person to open, and the step stays Idle because
  // there is nothing to download.
  EXPECT_FALSE(u->check().latest->package);
  EXPECT_TRUE(std::holds_alternative<Idle>(u->step()));
}

TEST_F(UpdateFixture, RestartAsksFirstWhenItClosesSomething) {
  ASSERT_TRUE(upd::save(config.path(), upd::CheckState{clock, {}, {}}).ok());
  auto u = init();
  const upd::install::Staged staged{u->kind(), "2.3.0", cache / "x/Tarvik.app", {cache / "x"}};
  // Ready is fed in directly, which skips the download and lets the test concentrate on the
  // restart.
  u->apply_event(upd::pipeline::Ready{staged}, u->generation());
  ASSERT_TRUE(std::holds_alternative<Ready>(u->step()));
  // A request that would close something only sets the prompt, and a new request replaces the text
  // of the one before. Two names are joined by "and"; with three, a comma separates the first two
  // and none stands before "and".
  u->request_restart({"the log listener"});
  EXPECT_EQ(u->restart_prompt(), "Restarting closes the log listener.");
  u->request_restart({"A", "B"});
  EXPECT_EQ(u->restart_prompt(), "Restarting closes A and B.");
  u->request_restart({"the open dialog", "2 RCON sessions", "the log listener"});
  EXPECT_EQ(u->restart_prompt(),
            "Restarting closes the open dialog, 2 RCON sessions and the log listener.");
  u->cancel_restart();
  EXPECT_FALSE(u->restart_prompt().has_value());
  // Putting the install off sets a flag but keeps the step at Ready, so the restart can still be
  // confirmed afterwards.
  u->install_later();
  EXPECT_TRUE(std::get<Ready>(u->step()).later);
  // The staged bundle does not exist: the helper still starts (it restores on failure).
  u->confirm_restart();
  EXPECT_TRUE(std::holds_alternative<Installing>(u->step()));
  EXPECT_EQ(quits, 1);
}

TEST_F(UpdateFixture, AFailedLaunchAtQuitIsLoggedAndQuittingGoesOn) {
  ASSERT_TRUE(upd::save(config.path(), upd::CheckState{clock, {}, {}}).ok());
  auto u = init();
  const upd::install::Staged staged{u->kind(), "2.3.0", cache / "x/Tarvik.app", {}};
  u->apply_event(upd::pipeline::Ready{staged}, u->generation());
  // No settings have been loaded here, and without the user's choice the hook must leave the
  // staged update alone.
  u->install_on_quit_hook();
  EXPECT_TRUE(std::holds_alternative<Ready>(u->step())) << "install on quit is off";
  state::settings::init(config.path());
  auto s = state::settings::current_settings();
  s.updateInstallOnQuit = true;
  ASSERT_TRUE(state::settings::save(s).ok());
  ui::Global<UpdateState>::reset();
  // The new updater knows nothing of the staged release, so Ready is fed in again with its own
  // generation.
  u = init();
  u->apply_event(upd::pipeline::Ready{staged}, u->generation());
  // A cache folder that cannot be made: the helper cannot be written.
  test_support::EnvVar bad("QLM_CACHE_DIR", "/proc/version/cache");
  u->install_on_quit_hook();
  EXPECT_NE(log().find("[app] could not install 2.3.0 as the app quits: could not start the "
                       "update helper: "),
            std::string::npos);
  // The failure goes to the log only. The hook returns and the update stays ready instead of being
  // lost.
  EXPECT_TRUE(std::holds_alternative<Ready>(u->step()));
  // The fixture's teardown removes only the update state. Settings left behind would keep install
  // on quit switched on for later tests in this process.
  ui::Global<state::settings::SettingsGlobal>::reset();
}

TEST_F(UpdateFixture, AutoRestartNeedsATestManifest) {
  test_support::EnvVar restart("QLM_UPDATE_AUTO_RESTART", "1");
  ASSERT_TRUE(upd::save(config.path(), upd::CheckState{clock, {}, {}}).ok());
  auto u = init();
  // With no manifest address of its own in the environment, the restart switch has to be ignored:
  // the step stays Ready and quit is not called. In the full run above both are set, and the
  // update installs without a click.
  test_support::EnvVar no_url("QLM_UPDATE_URL", nullptr);
  const upd::install::Staged staged{u->kind(), "2.3.0", cache / "x/Tarvik.app", {}};
  u->apply_event(upd::pipeline::Ready{staged}, u->generation());
  EXPECT_TRUE(std::holds_alternative<Ready>(u->step()));
  EXPECT_EQ(quits, 0);
}

}  // namespace

/*
 * Checks the helper scripts that replace the app once it has quit: a shell script for macOS and
 * two PowerShell scripts for Windows. The quoting tests come first, because the scripts embed
 * paths and values as quoted text. The Windows scripts are compared as whole texts and not run.
 * The macOS script is really launched on a fake app bundle, and its log, the bundle's version and
 * the recorded tool calls show what it did.
 */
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

// Inside single quotes the shell has no escape, so a quote is written by closing the string,
// adding \' and opening it again: a'b becomes 'a'\''b'. The argument builders begin with a blank
// so that their results can be strung together.
TEST(InstallHelper, QuotesForTheShell) {
  EXPECT_EQ(install::sh_quote("a'b"), "'a'\\''b'");
  EXPECT_EQ(install::env_arg("QLM_X", "it's"), " --env 'QLM_X=it'\\''s'");
  EXPECT_EQ(install::path_arg("/a b"), " '/a b'");
}

// Six variables are set and two may pass. The update address is passed on although its name begins
// like those of the switches that are held back.
TEST(InstallHelper, PassesOnTheAppsVariablesButNotTheTestSwitches) {
  test_support::EnvVar a("QLM_UPDATE_URL", "http://127.0.0.1:9/l");
  test_support::EnvVar b("QLM_CONFIG_DIR", "/c");
  test_support::EnvVar c("QLM_PERF_FILE", "/p");
  test_support::EnvVar d("QLM_UPDATE_PUBKEY", "k");
  test_support::EnvVar e("QLM_UPDATE_AUTO_RESTART", "1");
  test_support::EnvVar f("OTHER", "x");
  std::vector<std::pair<std::string, std::string>> ours;
  // The environment of the test run may hold further QLM_ variables, so the comparison is narrowed
  // to those set here.
  for (auto& p : install::passthrough_env()) {
    if (p.first.starts_with("QLM_UPDATE") || p.first == "QLM_CONFIG_DIR" ||
        p.first == "QLM_PERF_FILE" || p.first == "OTHER") {
      ours.push_back(p);
    }
  }
  // The expected order is by name, although the address was set first.
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"QLM_CONFIG_DIR", "/c"}, {"QLM_UPDATE_URL", "http://127.0.0.1:9/l"}}));
}

TEST(InstallHelper, TheScriptNamesItsVariablesAndRelaunchCommand) {
  // The apostrophe in the app's name has to survive in the APP line, in the backup name and in the
  // relaunch command.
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
  // The backup is a hidden sibling of the app with the process id at its end, so the swap stays
  // within one folder.
  EXPECT_NE(script.find("BACKUP='/A/.It'\\''s.app.update-backup-4242'\n"), std::string::npos);
  EXPECT_NE(script.find(" --env 'QLM_A=1' --env 'QLM_B=x'\\''y' \"$APP\""), std::string::npos);
  // The staged files go first and the script itself last.
  EXPECT_NE(script.find("rm -rf '/c/u/2.3.0'; rm -f \"$0\""), std::string::npos);
  // A copy that must be updated by hand gets no script; the reason stored in its kind comes back
  // as the error.
  EXPECT_EQ(
      install::helper_script(Staged{InstallKind{install::ManualOnly{"why"}}, "2", "", {}}, options)
          .error()
          .text,
      "why");
}

// PowerShell writes a quote within single quotes by doubling it.
TEST(InstallHelper, QuotesForPowerShell) {
  EXPECT_EQ(install::ps_quote("a'b"), "'a''b'");
  // "$", backticks and line breaks are literal inside single quotes.
  EXPECT_EQ(install::ps_quote("$env:X `$(calc)\r\nY"), "'$env:X `$(calc)\r\nY'");
  // PowerShell also accepts these four typographic quotes as single quotes. Left undoubled, one of
  // them in a path would end the string early and the rest would be read as code.
  EXPECT_EQ(install::ps_quote("\u2018a\u2019b\u201a\u201b"),
            "'\u2018\u2018a\u2019\u2019b\u201a\u201a\u201b\u201b'");
  EXPECT_EQ(install::ps_quote(""), "''");
  // A byte that is not valid UTF-8 becomes the replacement character.
  EXPECT_EQ(install::ps_quote(std::string("a\xff")), "'a\ufffd'");
}

// Paths with everything PowerShell could read as code: quotes of both kinds, "$", a
// backtick, a sub-expression and a line break.
const std::string kHostile = "/Users/O'Brien $HOME `whoami` $(calc)\n\u2019x";

// The header is the part both Windows scripts share, and it carries the values that vary. The line
// break in the path stays a real line break inside the quotes.
TEST(InstallHelper, ThePowerShellHeaderHoldsTheQuotedValues) {
  Staged staged{InstallKind{install::WindowsUser{kHostile}},
                "2.3.0",
                kHostile + "/setup.exe",
                {kHostile + "/w1", "/c/u/2.3.0"}};
  LaunchOptions options{kHostile + "/update.log", {}, 4242, false};
  EXPECT_EQ(install::powershell_header(staged, options),
            "$appPid = 4242\n"
            "$version = '2.3.0'\n"
            "$log = '/Users/O''Brien $HOME `whoami` $(calc)\n\u2019\u2019x/update.log'\n"
            "$relaunch = $false\n"
            "$cleanup = @('/Users/O''Brien $HOME `whoami` $(calc)\n\u2019\u2019x/w1', "
            "'/c/u/2.3.0')\n");
  // An empty list has to give @(), which the script's foreach simply passes over.
  staged.cleanup.clear();
  options.relaunch = true;
  EXPECT_TRUE(install::powershell_header(staged, options)
                  .ends_with("$relaunch = $true\n"
                             "$cleanup = @()\n"));
}

// Expected in both Windows scripts after the header, whose $log, $appPid and $cleanup it uses. The
// wait is 120,000 ms, or 2 minutes; an app that has already gone is not found and the script
// carries on. On a timeout it logs, cleans up and exits with 1 before any file of the app is
// touched. A failed log write is swallowed so that it cannot stop the update.
constexpr char kPrelude[] = R"(function Log($message) {
  try {
    $stamp = [DateTime]::UtcNow.ToString('s') + 'Z'
    Add-Content -LiteralPath $log -Value ($stamp + ' [helper] ' + $message) -Encoding UTF8 -ErrorAction Stop
  } catch {}
}
function Cleanup {
  foreach ($path in $cleanup) {
    Remove-Item -LiteralPath $path -Recurse -Force -ErrorAction SilentlyContinue
  }
}
$app = Get-Process -Id $appPid -ErrorAction SilentlyContinue
if ($app -and -not $app.WaitForExit(120000)) {
  Log 'the app did not quit within 2 minutes; update cancelled'
  Cleanup
  exit 1
}
)";

// The closing quote is missing on purpose: the expected texts append the rest of the path and then
// close it.
const std::string kQuoted = "'/Users/O''Brien $HOME `whoami` $(calc)\n\u2019\u2019x";

TEST(InstallHelper, TheInstallerScriptRunsTheSetupForThisUser) {
  Staged staged{InstallKind{install::WindowsUser{kHostile}},
                "2.3.0",
                "/c/u/2.3.0/Tarvik-2.3.0-windows-x64-setup.exe",
                {"/c/u/2.3.0"}};
  LaunchOptions options{kHostile + "/update.log", {}, 4242, true};
  auto script = install::helper_script(staged, options);
  ASSERT_TRUE(script.ok());
  // helper_script picks the writer by the install kind, so both calls must give the same text.
  EXPECT_EQ(*script, install::helper_windows_inno(kHostile, staged, options));
  // $code starts at -1, so an installer that could not be started ends in the failure branch like
  // one that returned an error. That branch reopens the old program if a relaunch was asked for;
  // after a success the installer does so itself through /RELAUNCH. Reading Handle early keeps the
  // process open so that its ExitCode can still be read after it has ended.
  EXPECT_EQ(*script,
            "# Tarvik update helper, written by the app.\n"
            "# Waits for the app to quit, runs the installer for this user.\n"
            "$ErrorActionPreference = 'Continue'\n" +
                install::powershell_header(staged, options) +
                "$setup = '/c/u/2.3.0/Tarvik-2.3.0-windows-x64-setup.exe'\n"
                "$exe = " +
                kQuoted + "/tarvik.exe'\n$setupLog = " + kQuoted + "/update-setup.log'\n" +
                kPrelude + R"(Log "the app quit; running the installer for $version"
$arguments = '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /CURRENTUSER /LOG="' + $setupLog + '"'
if ($relaunch) { $arguments += ' /RELAUNCH' }
$code = -1
try {
  # Only the installer's own process is waited for, not the app it starts again.
  $installer = Start-Process -FilePath $setup -ArgumentList $arguments -PassThru -ErrorAction Stop
  $null = $installer.Handle
  $installer.WaitForExit()
  $code = $installer.ExitCode
} catch {
  Log ('could not start the installer: ' + $_.Exception.GetType().Name)
}
if ($code -eq 0) {
  Log "installed $version"
} else {
  Log "the installer failed (exit $code); the old version stays"
  if ($relaunch) { Start-Process -FilePath $exe -ErrorAction SilentlyContinue }
}
Cleanup
)");
}

TEST(InstallHelper, ThePortableScriptSwapsTheFilesAndKeepsTheOldOnesUntilAllAreIn) {
  Staged staged{InstallKind{install::WindowsPortable{kHostile}},
                "2.3.0",
                kHostile + "/.update-2.3.0/Tarvik",
                {kHostile + "/.update-2.3.0", "/c/u/2.3.0"}};
  // The expected text has no trace of QLM_A: this script does not write out the variables from the
  // options.
  LaunchOptions options{"/cfg/update.log", {{"QLM_A", "1"}}, 7, false};
  auto script = install::helper_script(staged, options);
  ASSERT_TRUE(script.ok());
  // Each old item is renamed before the new one moves in: tarvik.exe becomes tarvik.exe.old, then
  // the new tarvik.exe takes its name. If that move fails, the item is in $backedUp but not in
  // $moved, so its old copy gets its name back. New files are removed before the renames because
  // the names must be free. 'Stop' turns a failed command into an exception, without which the
  // catch block would not run. The .old copies go last, and only after a full install.
  EXPECT_EQ(*script,
            "# Tarvik update helper, written by the app.\n"
            "# Waits for the app to quit, puts the new files in place, starts it again.\n"
            "$ErrorActionPreference = 'Stop'\n" +
                install::powershell_header(staged, options) + "$dir = " + kQuoted + "'\n" +
                "$new = " + kQuoted + "/.update-2.3.0/Tarvik'\n" + kPrelude +
                R"(Log "the app quit; installing $version"
$backedUp = @()
$moved = @()
$installed = $false
try {
  foreach ($item in Get-ChildItem -LiteralPath $new -Force) {
    $target = Join-Path $dir $item.Name
    $old = $target + '.old'
    if (Test-Path -LiteralPath $old) { Remove-Item -LiteralPath $old -Recurse -Force }
    if (Test-Path -LiteralPath $target) {
      Rename-Item -LiteralPath $target -NewName ($item.Name + '.old')
      $backedUp += $target
    }
    Move-Item -LiteralPath $item.FullName -Destination $target
    $moved += $target
  }
  $installed = $true
  Log "installed $version"
} catch {
  Log ('could not put the new files in place (' + $_.Exception.GetType().Name + '); restoring the old ones')
  foreach ($target in $moved) { Remove-Item -LiteralPath $target -Recurse -Force -ErrorAction SilentlyContinue }
  foreach ($target in $backedUp) { Rename-Item -LiteralPath ($target + '.old') -NewName (Split-Path -Leaf $target) -ErrorAction SilentlyContinue }
}
Cleanup
if ($relaunch) {
  try { Start-Process -FilePath (Join-Path $dir 'tarvik.exe') -WorkingDirectory $dir } catch { Log 'could not open the app' }
}
if ($installed) {
  foreach ($target in $backedUp) { Remove-Item -LiteralPath ($target + '.old') -Recurse -Force -ErrorAction SilentlyContinue }
}
)");
  // The scripts are written only where they can run.
  EXPECT_EQ(install::launch(staged, options).error(), "not available on this system");
}

// Runs the helper the way the app does, against a fake bundle tree, and waits until the
// script has deleted itself.
class HelperRun : public ::testing::Test {
 protected:
  // Version 2.1.0 is the installed app and 2.3.0 the staged one. The installed path has an
  // apostrophe and a blank to try the quoting in a real shell.
  void SetUp() override {
    write_bundle(apps, "It's Apps/Tarvik.app", "2.1.0");
    write_bundle(cache, "updates/2.3.0/unpacked/Tarvik.app", "2.3.0");
  }
  // Gives the id of a process that has ended, so the helper finds the app already gone. The child
  // must be waited for, since an ended child that was not collected still holds its id. _exit
  // keeps the child from running the test program's exit handlers.
  static std::uint32_t dead_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint32_t>(pid);
  }
  // Launches the helper, waits for it to finish and returns its log, or the launch error. The log
  // path in the options is overwritten, so callers leave it empty.
  std::string run(LaunchOptions options) {
    Staged staged{InstallKind{MacApp{app()}},
                  "2.3.0",
                  cache / "updates/2.3.0/unpacked/Tarvik.app",
                  {cache / "updates/2.3.0"}};
    options.log = config / "update.log";
    auto launched = install::launch(staged, options);
    if (!launched) return launched.error();
    const auto script = cache / ("updates/update-helper-" + std::to_string(::getpid()) + ".sh");
    // The script runs on its own and may be gone by now, so its mode is checked only if it can
    // still be found. 0700 keeps other users from reading or changing it.
    struct stat st {};
    if (::stat(script.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // At most 3000 steps of 10 ms, about 30 seconds.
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
  // Reads the version from the bundle at the installed path, so it tells which of the two apps is
  // in place. The key must be there, as the result is used unchecked.
  std::string installed_version() const {
    return *install::plist_value(app() / "Contents/Info.plist", "CFBundleShortVersionString");
  }

  // Stands in for the system's tools and records their calls, so "open" starts no app.
  ToolShims shims;
  // Must stay above cache_var, which takes its value from the cache folder; members are built in
  // the order they are declared.
  fakes::TempFolder apps, cache, config;
  test_support::EnvVar cache_var{"QLM_CACHE_DIR", cache.path().c_str()};
};

TEST_F(HelperRun, InstallsAndRelaunches) {
  // The blank in the variable's value checks that it reaches "open" unbroken.
  auto log = run(LaunchOptions{{}, {{"QLM_CONFIG_DIR", "/c f"}}, dead_pid(), true});
  EXPECT_NE(log.find(" [helper] the app quit; installing 2.3.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" [helper] installed 2.3.0\n"), std::string::npos) << log;
  EXPECT_EQ(installed_version(), "2.3.0");
  EXPECT_FALSE(cache.exists("updates/2.3.0"));
  EXPECT_EQ(shims.calls("open"), "--env QLM_CONFIG_DIR=/c f " + app().string() + "\n");
  // A directory listing includes hidden names, so a leftover backup would be found here.
  for (auto& e : std::filesystem::directory_iterator(apps / "It's Apps")) {
    EXPECT_EQ(e.path().filename(), "Tarvik.app") << "no backup left behind";
  }
}

TEST_F(HelperRun, AWrongVersionIsRolledBack) {
  // Overwrites the staged bundle with version 2.2.0 while the helper is still told 2.3.0, so its
  // version check has to fail and bring the old app back.
  write_bundle(cache, "updates/2.3.0/unpacked/Tarvik.app", "2.2.0");
  auto log = run(LaunchOptions{{}, {}, dead_pid(), false});
  EXPECT_NE(log.find("[helper] could not put the new app in place; restoring the old one\n"),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("[helper] the old app is back\n")) << log;
  EXPECT_EQ(installed_version(), "2.1.0");
  EXPECT_EQ(shims.calls("open"), "") << "no relaunch when installing at quit";
}

TEST_F(HelperRun, GivesUpWhenTheAppDoesNotQuit) {
  // The test's own process outlives the helper and so plays an app that does not quit.
  LaunchOptions options{{}, {}, static_cast<std::uint32_t>(::getpid()), true};
  // Shortens the wait; the logged text says 2 minutes regardless.
  options.wait_ticks = 2;
  auto log = run(options);
  EXPECT_TRUE(log.ends_with("[helper] the app did not quit within 2 minutes; update cancelled\n"))
      << log;
  EXPECT_EQ(installed_version(), "2.1.0");
  EXPECT_FALSE(cache.exists("updates/2.3.0"));
  // With relaunch set, run() watches for an "open" call for its full 30 seconds, so a late one
  // would be seen too.
  EXPECT_EQ(shims.calls("open"), "");
}

}  // namespace

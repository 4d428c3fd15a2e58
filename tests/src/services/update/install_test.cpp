#include "services/update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bundle.h"
#include "fakes/temp_folder.h"
#include "support/env_var.h"

namespace {

namespace install = services::update::install;
using install::InstallKind;
using install::MacApp;
using install::ManualOnly;
using update_test::ToolShims;
using update_test::write_bundle;

// Gives a readable mismatch when a copy is unexpectedly found able to update itself.
std::string reason(const InstallKind& kind) {
  const auto* m = std::get_if<ManualOnly>(&kind.value);
  return m ? m->reason : "(not manual)";
}

TEST(InstallDetection, OnlyAWritableTarvikBundleUpdatesItself) {
  ToolShims shims;
  fakes::TempFolder dir;
  write_bundle(dir, "Apps/Tarvik.app", "2.1.0");
  const auto program = dir / "Apps/Tarvik.app/Contents/MacOS/tarvik";
  // Detection starts from the program inside the bundle and has to return the bundle's own folder,
  // three levels up.
  EXPECT_EQ(install::detect_mac(program), (InstallKind{MacApp{dir / "Apps/Tarvik.app"}}));
  EXPECT_EQ(reason(install::detect_mac(dir / "build/tarvik")),
            "This copy is not an installed app (a development build).");
  // The name of the folder does not decide; this bundle fails on its identifier.
  write_bundle(dir, "Other.app", "2.1.0", "com.example.other");
  EXPECT_EQ(reason(install::detect_mac(dir / "Other.app/Contents/MacOS/tarvik")),
            "This copy is not the Tarvik app bundle.");
  // macOS runs some downloaded apps from a random read-only folder with AppTranslocation in its
  // path, where a swap would not change the user's real copy.
  write_bundle(dir, "x/AppTranslocation/y/Tarvik.app", "2.1.0");
  EXPECT_TRUE(
      reason(install::detect_mac(dir / "x/AppTranslocation/y/Tarvik.app/Contents/MacOS/tarvik"))
          .starts_with("macOS runs this copy from a temporary location."));
  // A binary Info.plist is read by the platform's tool.
  write_bundle(dir, "Bin/Tarvik.app", "2.1.0");
  // The length of 10 is needed because the text holds a zero byte: 8 letters and digits, 0xFF and
  // the zero. Without it the string would end before the zero.
  dir.write("Bin/Tarvik.app/Contents/Info.plist",
            std::string("bplist00\xff\x00", 10) +
                "<key>CFBundleIdentifier</key><string>com.vantro.tarvik</string>");
  EXPECT_EQ(install::detect_mac(dir / "Bin/Tarvik.app/Contents/MacOS/tarvik").describe(),
            "macOS app");
  // A folder the user may not change (the test may run as root, where modes do not bind).
  if (::geteuid() != 0) {
    ::chmod((dir / "Apps").c_str(), 0555);
    EXPECT_TRUE(reason(install::detect_mac(program)).starts_with("You can't change the folder"));
    ::chmod((dir / "Apps").c_str(), 0755);
  }
}

TEST(InstallDetection, AProbeLeftByThisProcessMakesTheFolderReadOnly) {
  fakes::TempFolder dir;
  EXPECT_TRUE(install::writable(dir.path()));
  // The probe file must be gone again after a successful test.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The probe's name holds the process id. If it exists already it cannot be created anew, and the
  // folder counts as not writable.
  dir.write(".tv-update-probe-" + std::to_string(::getpid()), "");
  EXPECT_FALSE(install::writable(dir.path()));
  EXPECT_FALSE(install::writable(dir / "missing"));
}

// Uses the real path of the running test program, which lies in no app bundle.
TEST(InstallDetection, ThisTestProgramIsADevelopmentBuild) {
  EXPECT_EQ(reason(install::detect()), "This copy is not an installed app (a development build).");
}

TEST(InstallCache, LeftoversAreRemovedAtStart) {
  fakes::TempFolder dir;
  test_support::EnvVar cache("QLM_CACHE_DIR", dir.path().c_str());
  EXPECT_EQ(install::cache_dir(), dir.path());
  dir.write("updates/2.3.0/x.part", "x");
  dir.write("game-icons/1.jpg", "x");
  // Removes the updates folder as a whole but leaves the rest of the cache, such as the icons.
  install::cleanup_leftovers(InstallKind{MacApp{"/Applications/Tarvik.app"}});
  EXPECT_FALSE(dir.exists("updates"));
  EXPECT_TRUE(dir.exists("game-icons/1.jpg"));
  // An empty variable counts as not set, so the usual cache folder is used instead of an empty
  // path.
  test_support::EnvVar empty("QLM_CACHE_DIR", "");
  EXPECT_NE(install::cache_dir(), dir.path());
}

TEST(InstallStaging, NamesAndVersions) {
  EXPECT_EQ(install::expected_name("macos-zip", "2.3.0"), "Tarvik-2.3.0-macos-universal.zip");
  EXPECT_EQ(install::expected_name("windows-zip", "2.3.0"), "Tarvik-2.3.0-windows-x64.zip");
  EXPECT_EQ(install::expected_name("windows-setup", "2"), "Tarvik-2-windows-x64-setup.exe");
  // No package name is expected for a dmg, so this kind cannot be staged by name.
  EXPECT_FALSE(install::expected_name("macos-dmg", "2").has_value());
  EXPECT_TRUE(install::version_matches("2.1.0.0|2.1.0.0", "2.1.0"));
  // One matching half is enough, and blanks around it do not matter.
  EXPECT_TRUE(install::version_matches(" 9 | 2.1.0 ", "2.1.0"));
  EXPECT_FALSE(install::version_matches("2.1.0.5", "2.1.0"));
  // Begins with 2.1.0 but is another version, so comparing just the beginning would be wrong.
  EXPECT_FALSE(install::version_matches("2.1.00x", "2.1.0"));
  // White space between the key and its value is allowed, and the value itself is trimmed.
  EXPECT_EQ(install::plist_string("<key>K</key>\n <string> v </string>", "K"), "v");
  EXPECT_FALSE(install::plist_string("<key>K</key><true/>", "K").has_value());
  // A string that is never closed gives nothing, not the rest of the text.
  EXPECT_FALSE(install::plist_string("<key>K</key><string>v", "K").has_value());
}

class Staging : public ::testing::Test {
 protected:
  // Packs the release folder anew on every call, since staging deletes the package it was given.
  std::string stage(const std::string& version = "2.3.0") {
    EXPECT_TRUE(update_test::pack(release.path(), work / "pkg.zip"));
    auto r = install::stage(kind, version, work / "pkg.zip", work.path());
    return r ? "staged " + r->path.filename().string() : r.error();
  }
  ToolShims shims;
  fakes::TempFolder release, work;
  InstallKind kind{MacApp{"/Applications/Tarvik.app"}};
};

TEST_F(Staging, UnpacksAndChecksTheNewApp) {
  write_bundle(release, "Tarvik.app", "2.3.0");
  // Only app bundles are counted, so other files may lie beside the one app.
  release.write("README.txt", "extra files beside the app are fine");
  EXPECT_EQ(stage(), "staged Tarvik.app");
  EXPECT_TRUE(work.exists("unpacked/Tarvik.app/Contents/MacOS/tarvik"));
  EXPECT_FALSE(work.exists("pkg.zip"));
  // The signature check must really have been asked for; an "ok" result alone would not show that.
  EXPECT_NE(shims.calls("codesign").find("--verify --strict"), std::string::npos);
}

TEST_F(Staging, RefusesWhatIsNotExactlyOneTarvikOfThatVersion) {
  write_bundle(release, "A.app", "2.3.0");
  write_bundle(release, "B.app", "2.3.0");
  EXPECT_EQ(stage(), "the update does not hold exactly one app");
  // A.app alone is left. Had the B.app unpacked by the previous call stayed behind, the error
  // would still be about the number of apps, so each call has to unpack into an empty folder.
  std::filesystem::remove_all(release / "B.app");
  write_bundle(release, "A.app", "2.3.0", "com.example.evil");
  EXPECT_EQ(stage(), "the update is not Tarvik (bundle id com.example.evil)");
  // The version must match as text here: 2.3 is not taken for 2.3.0.
  write_bundle(release, "A.app", "2.3");
  EXPECT_EQ(stage(), "the update says it is version 2.3, expected 2.3.0");
  write_bundle(release, "A.app", "2.3.0");
  std::filesystem::remove(release / "A.app/Contents/MacOS/tarvik");
  EXPECT_EQ(stage(), "the update has no program inside");
  std::filesystem::remove_all(release / "A.app");
  EXPECT_EQ(stage(), "the update does not hold exactly one app");
  shims.script("ditto", "exit 3\n");
  EXPECT_EQ(stage(), "unpacking the update (ditto) failed (exit status: 3)");
  std::filesystem::remove(shims.path("ditto"));
  EXPECT_TRUE(stage().starts_with("unpacking the update (ditto) could not start ("));
  // ditto is still missing, so getting the reason shows that a manual copy is turned away before
  // any unpacking.
  kind = InstallKind{ManualOnly{"by hand"}};
  EXPECT_EQ(stage(), "by hand");
}

TEST_F(Staging, ABadSignatureStopsStaging) {
  write_bundle(release, "Tarvik.app", "2.3.0");
  shims.script("codesign", "exit 1\n");
  EXPECT_EQ(stage(), "checking the new app's signature (codesign) failed (exit status: 1)");
}

}  // namespace

namespace {

// The Windows kinds, with tar.exe and PowerShell stood in for: a fake program's "version
// information" is its content, as "product|file".
class WindowsStaging : public ::testing::Test {
 protected:
  // Also keeps the full result for tests that compare its path and cleanup list, and clears it
  // after a failure.
  std::string stage(const InstallKind& kind, const std::string& version = "2.3.0") {
    EXPECT_TRUE(update_test::pack(release.path(), work / "pkg.zip"));
    auto r = install::stage(kind, version, work / "pkg.zip", work.path());
    staged = r ? std::optional<install::Staged>(*r) : std::nullopt;
    return r ? "staged" : r.error();
  }
  // A program folder whose name PowerShell would read as code if it were ever quoted.
  std::filesystem::path program() const { return apps / "O'Brien $HOME `x` $(calc)\n\u2019"; }

  ToolShims shims;
  fakes::TempFolder release, work, apps;
  std::optional<install::Staged> staged;
};

TEST_F(WindowsStaging, ThePortableProgramIsUnpackedNextToTheAppAndChecked) {
  release.write("Tarvik/tarvik.exe", "2.3.0.0|2.3.0.0");
  release.write("Tarvik/assets/fonts/a.ttf", "x");
  std::filesystem::create_directories(program());
  const InstallKind kind{install::WindowsPortable{program()}};
  ASSERT_EQ(stage(kind), "staged");
  const auto folder = program() / ".update-2.3.0";
  // Both folders are handed over for cleanup: the staging folder inside the program's own folder,
  // and the download's work folder.
  EXPECT_EQ(*staged, (install::Staged{kind, "2.3.0", folder / "Tarvik", {folder, work.path()}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Tarvik/assets/fonts/a.ttf"));
  EXPECT_FALSE(work.exists("pkg.zip"));
  // The path reached PowerShell only through TV_FILE.
  const std::string command = shims.calls("powershell");
  // The command is a fixed text with no path in it, so nothing in the folder's name can be read as
  // code.
  EXPECT_EQ(command,
            "$v = (Get-Item -LiteralPath $env:TV_FILE).VersionInfo; "
            "[Console]::Out.Write($v.ProductVersion + '|' + $v.FileVersion)\n");
  // A leftover of an earlier try is replaced.
  release.write("Tarvik/tarvik.exe", "2.3.0|2.3.0.0");
  // The staging folder of the first call still exists, so this also covers a retry. The product
  // version has three parts this time.
  ASSERT_EQ(stage(kind), "staged");
}

TEST_F(WindowsStaging, APortableUpdateThatIsNotTheRightProgramLeavesNothingBeside) {
  std::filesystem::create_directories(program());
  const InstallKind kind{install::WindowsPortable{program()}};
  struct Case {
    std::function<void()> change;
    std::string error;
  };
  // The changes add up: each case keeps what the earlier ones did. The first has a program but no
  // assets, the second adds them, and in the third neither half of the version matches. tar runs
  // before PowerShell, so its failure is the one reported in the last case although PowerShell is
  // still broken.
  const Case cases[] = {
      {[&] { release.write("Tarvik/tarvik.exe", "2.3.0.0|2.3.0.0"); },
       "the update does not hold Tarvik\\tarvik.exe and assets"},
      {[&] { release.write("Tarvik/assets/a", "x"); }, "staged"},
      {[&] { release.write("Tarvik/tarvik.exe", "2.2.0.0|2.3.0.1"); },
       "the new program says it is version 2.2.0.0|2.3.0.1, expected 2.3.0"},
      {[&] { shims.script("powershell", "exit 4\n"); },
       "reading the version failed (exit status: 4)"},
      {[&] { shims.script("tar", "exit 2\n"); },
       "unpacking the update (tar) failed (exit status: 2)"},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(stage(kind), c.error);
    // A failure must also clear the folder that the successful second case left behind.
    EXPECT_EQ(std::filesystem::exists(program() / ".update-2.3.0"), c.error == "staged") << c.error;
    EXPECT_FALSE(work.exists("pkg.zip")) << c.error;
  }
  std::filesystem::remove(shims.path("tar"));
  EXPECT_TRUE(stage(kind).starts_with("unpacking the update (tar) could not start ("));
  // A program folder that cannot hold the staging folder.
  release.write("x", "x");
  // The program folder is an ordinary file here, so no folder can be made inside it.
  EXPECT_TRUE(stage(InstallKind{install::WindowsPortable{release / "x"}})
                  .starts_with("cannot unpack the update next to the app: "));
}

TEST_F(WindowsStaging, TheInstallerIsCheckedButNotUnpacked) {
  const InstallKind kind{install::WindowsUser{program()}};
  // The installer is checked as it is, so its content serves directly as version information. The
  // fixture's stage() would overwrite it with a packed archive.
  work.write("pkg.zip", "2.3.0|2.3.0.0");
  auto r = install::stage(kind, "2.3.0", work / "pkg.zip", work.path());
  ASSERT_TRUE(r.ok()) << r.error();
  // The path is the downloaded file itself, and just the work folder is listed for cleanup, since
  // nothing was put next to the app.
  EXPECT_EQ(*r, (install::Staged{kind, "2.3.0", work / "pkg.zip", {work.path()}}));
  work.write("pkg.zip", "2.3.1|2.3.1");
  EXPECT_EQ(install::stage(kind, "2.3.0", work / "pkg.zip", work.path()).error(),
            "the installer says it is version 2.3.1|2.3.1, expected 2.3.0");
}

TEST(InstallCache, APortableFolderLosesWhatAnInterruptedUpdateLeft) {
  fakes::TempFolder cache, program;
  test_support::EnvVar cache_var("QLM_CACHE_DIR", cache.path().c_str());
  program.write("tarvik.exe", "new");
  program.write("tarvik.exe.old", "old");
  program.write("assets.old/fonts/a.ttf", "old");
  program.write(".update-2.3.0/Tarvik/tarvik.exe", "staged");
  program.write("notes.txt", "the user's");
  // The .old copies and the staging folder go, while the new program and the user's own file stay.
  install::cleanup_leftovers(InstallKind{install::WindowsPortable{program.path()}});
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(program.path())) {
    left.push_back(e.path().filename().string());
  }
  // A directory listing has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "tarvik.exe"}));
}

TEST(InstallStaging, TheWindowsSystemFolder) {
  // The backslashes in the expected text must come from the function itself, because a filesystem
  // path joins with a slash on other systems.
  test_support::EnvVar root("SystemRoot", "D:\\Win");
  EXPECT_EQ(install::system32("tar.exe").string(), "D:\\Win\\System32\\tar.exe");
  // Without the variable the usual C:\Windows is assumed.
  test_support::EnvVar none("SystemRoot", nullptr);
  EXPECT_EQ(install::system32("WindowsPowerShell\\v1.0\\powershell.exe").string(),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace

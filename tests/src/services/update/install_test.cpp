#include "services/update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string reason(const InstallKind& kind) {
  const auto* m = std::get_if<ManualOnly>(&kind.value);
  return m ? m->reason : "(not manual)";
}

TEST(InstallDetection, OnlyAWritableTarvikBundleUpdatesItself) {
  ToolShims shims;
  fakes::TempFolder dir;
  write_bundle(dir, "Apps/Tarvik.app", "2.1.0");
  const auto program = dir / "Apps/Tarvik.app/Contents/MacOS/tarvik";
  EXPECT_EQ(install::detect_mac(program), (InstallKind{MacApp{dir / "Apps/Tarvik.app"}}));
  EXPECT_EQ(reason(install::detect_mac(dir / "build/tarvik")),
            "This copy is not an installed app (a development build).");
  write_bundle(dir, "Other.app", "2.1.0", "com.example.other");
  EXPECT_EQ(reason(install::detect_mac(dir / "Other.app/Contents/MacOS/tarvik")),
            "This copy is not the Tarvik app bundle.");
  write_bundle(dir, "x/AppTranslocation/y/Tarvik.app", "2.1.0");
  EXPECT_TRUE(
      reason(install::detect_mac(dir / "x/AppTranslocation/y/Tarvik.app/Contents/MacOS/tarvik"))
          .starts_with("macOS runs this copy from a temporary location."));
  // A binary Info.plist is read by the platform's tool.
  write_bundle(dir, "Bin/Tarvik.app", "2.1.0");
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
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  dir.write(".tv-update-probe-" + std::to_string(::getpid()), "");
  EXPECT_FALSE(install::writable(dir.path()));
  EXPECT_FALSE(install::writable(dir / "missing"));
}

TEST(InstallDetection, ThisTestProgramIsADevelopmentBuild) {
  EXPECT_EQ(reason(install::detect()), "This copy is not an installed app (a development build).");
}

TEST(InstallCache, LeftoversAreRemovedAtStart) {
  fakes::TempFolder dir;
  test_support::EnvVar cache("QLM_CACHE_DIR", dir.path().c_str());
  EXPECT_EQ(install::cache_dir(), dir.path());
  dir.write("updates/2.3.0/x.part", "x");
  dir.write("game-icons/1.jpg", "x");
  install::cleanup_leftovers(InstallKind{MacApp{"/Applications/Tarvik.app"}});
  EXPECT_FALSE(dir.exists("updates"));
  EXPECT_TRUE(dir.exists("game-icons/1.jpg"));
  test_support::EnvVar empty("QLM_CACHE_DIR", "");
  EXPECT_NE(install::cache_dir(), dir.path());
}

TEST(InstallStaging, NamesAndVersions) {
  EXPECT_EQ(install::expected_name("macos-zip", "2.3.0"), "Tarvik-2.3.0-macos-universal.zip");
  EXPECT_EQ(install::expected_name("windows-zip", "2.3.0"), "Tarvik-2.3.0-windows-x64.zip");
  EXPECT_EQ(install::expected_name("windows-setup", "2"), "Tarvik-2-windows-x64-setup.exe");
  EXPECT_FALSE(install::expected_name("macos-dmg", "2").has_value());
  EXPECT_TRUE(install::version_matches("2.1.0.0|2.1.0.0", "2.1.0"));
  EXPECT_TRUE(install::version_matches(" 9 | 2.1.0 ", "2.1.0"));
  EXPECT_FALSE(install::version_matches("2.1.0.5", "2.1.0"));
  EXPECT_FALSE(install::version_matches("2.1.00x", "2.1.0"));
  EXPECT_EQ(install::plist_string("<key>K</key>\n <string> v </string>", "K"), "v");
  EXPECT_FALSE(install::plist_string("<key>K</key><true/>", "K").has_value());
  EXPECT_FALSE(install::plist_string("<key>K</key><string>v", "K").has_value());
}

class Staging : public ::testing::Test {
 protected:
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
  release.write("README.txt", "extra files beside the app are fine");
  EXPECT_EQ(stage(), "staged Tarvik.app");
  EXPECT_TRUE(work.exists("unpacked/Tarvik.app/Contents/MacOS/tarvik"));
  EXPECT_FALSE(work.exists("pkg.zip"));
  EXPECT_NE(shims.calls("codesign").find("--verify --strict"), std::string::npos);
}

TEST_F(Staging, RefusesWhatIsNotExactlyOneTarvikOfThatVersion) {
  write_bundle(release, "A.app", "2.3.0");
  write_bundle(release, "B.app", "2.3.0");
  EXPECT_EQ(stage(), "the update does not hold exactly one app");
  std::filesystem::remove_all(release / "B.app");
  write_bundle(release, "A.app", "2.3.0", "com.example.evil");
  EXPECT_EQ(stage(), "the update is not Tarvik (bundle id com.example.evil)");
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
  kind = InstallKind{ManualOnly{"by hand"}};
  EXPECT_EQ(stage(), "by hand");
}

TEST_F(Staging, ABadSignatureStopsStaging) {
  write_bundle(release, "Tarvik.app", "2.3.0");
  shims.script("codesign", "exit 1\n");
  EXPECT_EQ(stage(), "checking the new app's signature (codesign) failed (exit status: 1)");
}

}  // namespace

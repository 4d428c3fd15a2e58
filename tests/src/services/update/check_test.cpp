/*
 * Runs the update check against a local fake server and pins what it returns, as well as how its
 * saved state is written and read. The fixture's check() squeezes each outcome into one string, so
 * a test compares kind, version and address, or the error text, in a single line. Replies have to
 * be registered on the server before the check that asks for them, and registering a path again
 * replaces its reply. The state tests need no server: they save to a temporary folder and compare
 * exact file bytes or the loaded value.
 */
#include "services/update/check.h"

#include <gtest/gtest.h>

#include "core/master/run.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"

namespace {

using fakes::HttpReply;
using fakes::HttpServer;
using services::update::CheckState;
using services::update::Release;

constexpr char kZip[] = "Tarvik-2.3.0-macos-universal.zip";

class UpdateCheck : public ::testing::Test {
 protected:
  // Checks as version 2.1.0. A result without a usable address still ends in the separating blank,
  // which is why some expected texts read "page of 2.3.0 " with nothing after it.
  std::string check(const std::string& path,
                    std::vector<std::string> kinds = {"macos-dmg", "macos-zip"}) {
    auto r = master_test::run(rt, services::update::check(server.url(path), "2.1.0", kinds));
    if (!r) return r.error();
    return (r->package ? "release " : "page of ") + r->version + " " + r->url;
  }
  // The version carries a leading "v" here, and the expected results say 2.3.0, so the check has
  // to strip it.
  std::string manifest(const std::string& file_url) {
    return R"({"version":"v2.3.0","files":{"macos-zip":{"url":")" + file_url + R"("}}})";
  }
  qlm_core::runtime::Runtime rt;
  HttpServer server;
};

// The default kinds name the dmg first, but the manifest holds just a zip, so the check must move
// on to the second kind.
TEST_F(UpdateCheck, ReportsTheReleaseForThisSystem) {
  const std::string zip = server.url(std::string("/d/") + kZip);
  server.on("/latest.json", HttpReply::json(manifest(zip)));
  EXPECT_EQ(check("/latest.json"), "release 2.3.0 " + zip);
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), services::update::user_agent("2.1.0"));
}

// A system with no package of its own (Linux) is offered the release's page, never another
// system's package.
TEST_F(UpdateCheck, OnlyAPackageForThisSystemIsOffered) {
#if defined(__APPLE__) || defined(_WIN32)
  // GTEST_SKIP returns from the test, so nothing below runs on macOS or Windows.
  GTEST_SKIP() << "this system has packages of its own";
#endif
  namespace install = services::update::install;
  const install::InstallKind linux_copy{install::ManualOnly{"by hand"}};
  const install::InstallKind portable{install::WindowsPortable{"/p"}};
  EXPECT_EQ(services::update::offer_kinds(install::InstallKind{install::MacApp{"/A.app"}}),
            (std::vector<std::string>{"macos-dmg", "macos-zip"}));
  EXPECT_EQ(services::update::offer_kinds(portable), std::vector<std::string>{"windows-zip"});
  EXPECT_TRUE(services::update::offer_kinds(linux_copy).empty());
  const std::string page = server.url("/releases/2.3.0");
  // Starts with a comma and closes the whole JSON object, so it can be appended to either of the
  // two manifest beginnings below.
  const std::string files = R"(,"files":{"macos-dmg":{"url":")" + server.url("/Tarvik-2.3.0.dmg") +
                            R"("},"windows-zip":{"url":")" + server.url("/w.zip") + R"("}}})";
  // The blanks around the page address are deliberate: the expected result has none, so the
  // address must be trimmed.
  server.on("/paged.json",
            HttpReply::json(R"({"version":"2.3.0","page":" )" + page + R"( ")" + files));
  // This page lies on a host other than the manifest's. The address is dropped but the version is
  // still reported.
  server.on("/elsewhere.json",
            HttpReply::json(R"({"version":"2.3.0","page":"https://www.example.com/r")" + files));
  EXPECT_EQ(check("/paged.json", services::update::offer_kinds(linux_copy)),
            "page of 2.3.0 " + page);
  EXPECT_EQ(check("/elsewhere.json", {}), "page of 2.3.0 ");
  EXPECT_EQ(check("/paged.json", services::update::offer_kinds(portable)),
            "release 2.3.0 " + server.url("/w.zip"));
  // With both a dmg and a Windows zip on offer, the first kind in the caller's list that the
  // manifest holds wins.
  EXPECT_EQ(check("/paged.json"), "release 2.3.0 " + server.url("/Tarvik-2.3.0.dmg"));
  // update-check.json keeps what the address is.
  CheckState state{5, Release{"2.3.0", page, std::nullopt, true, false}, std::nullopt};
  EXPECT_NE(services::update::check_state_text(state).find("\"package\": false"),
            std::string::npos);
  // The round trip must keep package false; losing the key would turn a page address into a
  // package on the next load.
  EXPECT_EQ(services::update::parse_check_state(services::update::check_state_text(state)), state);
  state.latest->package = true;
  // The key is left out when package is true, and a missing key reads back as true.
  EXPECT_EQ(services::update::check_state_text(state).find("package"), std::string::npos);
}

TEST_F(UpdateCheck, EveryFailureHasItsText) {
  // A package on another host is no error: the release is still announced, with neither package
  // nor address.
  server.on("/other-host.json", HttpReply::json(manifest("http://localhost:1/x.zip")));
  // The byte 0xFF cannot occur in UTF-8, so this fails before the version is looked at.
  server.on("/bad-utf8.json", HttpReply::json("{\"version\":\"2\xff\"}"));
  server.on("/2x.json", HttpReply::json(R"({"version":"2.x"})"));
  // 65,537 bytes is one more than 64 KiB. The blanks are no valid manifest either, so the expected
  // text shows that size is judged first.
  server.on("/big.json", HttpReply::json(std::string(65537, ' ')));
  server.on("/gone.json", HttpReply::json("", 404));
  EXPECT_EQ(check("/other-host.json"), "page of 2.3.0 ");
  EXPECT_EQ(check("/bad-utf8.json"), "the manifest is not UTF-8");
  EXPECT_EQ(check("/2x.json"), "the manifest has no valid version");
  EXPECT_EQ(check("/big.json"), "the file is larger than expected");
  EXPECT_EQ(check("/gone.json"), "HTTP 404");
  // Called directly because the fixture's check() always asks the local server, where plain http
  // is allowed.
  auto r = master_test::run(rt, services::update::check("http://192.0.2.1/l", "2.1.0", {}));
  EXPECT_EQ(r.error(), "the update URL must be https (http only on this computer)");
}

TEST_F(UpdateCheck, RedirectsStayOnTheManifestHost) {
  HttpServer elsewhere;
  elsewhere.on("/latest.json", HttpReply::json(manifest(elsewhere.url("/x.zip"))));
  server.on("/away", HttpReply::redirect(elsewhere.url("/latest.json")));
  EXPECT_EQ(check("/away"), "the download was redirected somewhere updates may not come from");
  // An empty request list proves that the target was refused before it was contacted, not after
  // its reply was read.
  EXPECT_TRUE(elsewhere.requests().empty());

  // Only the letter case of the host differs: followed.
  const std::string zip = "http://localhost:" + std::to_string(server.port()) + "/x.zip";
  server.on("/real.json", HttpReply::json(manifest(zip)));
  server.on("/case", HttpReply::redirect("http://LocalHost:" + std::to_string(server.port()) +
                                         "/real.json"));
  // The starting address must name localhost for the host comparison to differ in case alone, so
  // the server's own url() is not used here.
  auto r = master_test::run(
      rt, services::update::check("http://localhost:" + std::to_string(server.port()) + "/case",
                                  "2.1.0", {"macos-zip"}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->url, zip);

  // Four redirects are followed, a fifth is refused.
  for (int i = 0; i < 5; ++i) {
    server.on("/hop" + std::to_string(i), HttpReply::redirect("/hop" + std::to_string(i + 1)));
  }
  server.on("/hop5", HttpReply::json(manifest(server.url("/x.zip"))));
  // Replaces the redirect set in the loop, so /hop0 reaches the manifest at /hop4 after exactly
  // four redirects.
  server.on("/hop4", HttpReply::json(manifest(server.url("/x.zip"))));
  EXPECT_EQ(check("/hop0"), "release 2.3.0 " + server.url("/x.zip"));
  // Puts the fifth redirect back; /hop5 would answer with a good manifest, so the count alone
  // causes the refusal.
  server.on("/hop4", HttpReply::redirect("/hop5"));
  EXPECT_EQ(check("/hop0"), "the download was redirected somewhere updates may not come from");
}

TEST(UpdateCheckState, WritesTheFileExactlyAndReadsItBack) {
  fakes::TempFolder dir;
  // The line break in the notes has to come out as an escaped \n in the file, and the package
  // flag, true by default, must not appear.
  CheckState state{1700000000, Release{"2.3.0", "https://h/x", "a\nb", true}, "2.2.0"};
  ASSERT_TRUE(services::update::save(dir.path(), state).ok());
  EXPECT_EQ(dir.read("update-check.json"),
            "{\n  \"lastCheck\": 1700000000,\n  \"latest\": {\n    \"version\": \"2.3.0\",\n"
            "    \"url\": \"https://h/x\",\n    \"notes\": \"a\\nb\",\n    \"signed\": true\n"
            "  },\n  \"dismissed\": \"2.2.0\"\n}\n");
  EXPECT_EQ(services::update::load(dir.path()), state);
  // An empty state still writes its three keys, with 0 and null as values.
  ASSERT_TRUE(services::update::save(dir.path(), CheckState{}).ok());
  EXPECT_EQ(dir.read("update-check.json"),
            "{\n  \"lastCheck\": 0,\n  \"latest\": null,\n  \"dismissed\": null\n}\n");
}

TEST(UpdateCheckState, AnythingDamagedGivesTheEmptyState) {
  fakes::TempFolder dir;
  // A file that does not exist counts as the empty state too.
  EXPECT_EQ(services::update::load(dir.path()), CheckState{});
  // Several cases hold a good lastCheck of 5 beside one bad field. The result must still be the
  // empty state, so a damaged file is dropped whole and not field by field.
  for (const char* bad :
       {R"({"lastCheck":5,"latest":{"version":"2"}})", R"({"lastCheck":-1})",
        R"({"lastCheck":5,"dismissed":3})",
        R"({"latest":{"version":"2","url":"u","signed":"yes"}})", "{", R"({"lastCheck":1.5})"}) {
    dir.write("update-check.json", bad);
    EXPECT_EQ(services::update::load(dir.path()), CheckState{}) << bad;
  }
  // Past the cap the file is refused unread, with a line, and stays.
  std::string big = R"({"lastCheck":5})";
  // Padding with blanks keeps the JSON valid, so without the cap it would load with lastCheck 5.
  big.resize(services::update::kMaxCheckFileBytes + 1, ' ');
  dir.write("update-check.json", big);
  testing::internal::CaptureStderr();
  EXPECT_EQ(services::update::load(dir.path()), CheckState{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[update] update-check.json is not read: the file is larger than 1 MiB\n");
  EXPECT_EQ(dir.read("update-check.json"), big);
  // Unknown keys are ignored, and absent optional ones take their defaults: lastCheck 0, no notes,
  // not signed.
  dir.write("update-check.json", R"({"latest":{"version":"2","url":"u"},"extra":1})");
  EXPECT_EQ(services::update::load(dir.path()),
            (CheckState{0, Release{"2", "u", std::nullopt, false}, std::nullopt}));
}

}  // namespace

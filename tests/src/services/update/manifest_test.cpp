/*
 * Checks how the update manifest is read and which addresses an update may use. parse_manifest
 * turns JSON text into a manifest, refusing it as a whole only over its shape or version and
 * dropping faulty details one by one. A UrlPolicy is built from the manifest's own address and
 * then judges the file addresses in it. Manifest::release joins the two, picking the first wanted
 * kind whose address the policy allows.
 */
#include "services/update/manifest.h"

#include <gtest/gtest.h>

#include "services/update/policy.h"
#include "support/env_var.h"

namespace {

using services::update::Asset;
using services::update::parse_manifest;
using services::update::Release;
using services::update::UrlPolicy;

// Surrounding spaces and leading small v's are stripped before the check, so "vv2.3.1-rc" passes
// while "V2" does not. A missing version, or one given as a JSON number, refuses the whole
// manifest.
TEST(UpdateManifest, CleansTheVersionAndRefusesBadOnes) {
  EXPECT_EQ(parse_manifest(R"({"version":" v2.3 "})")->version, "2.3");
  EXPECT_EQ(parse_manifest(R"({"version":"vv2.3.1-rc"})")->version, "2.3.1-rc");
  for (const char* bad : {R"({"version":"2.x"})", R"({"version":""})", R"({"version":2})",
                          R"({"files":{}})", R"([1])", "not json", R"({"version":"V2"})"}) {
    EXPECT_FALSE(parse_manifest(bad).has_value()) << bad;
  }
}

TEST(UpdateManifest, ReadsFilesLeniently) {
  // Entry "a" has a name that is not a string, so the name comes from what follows the last slash
  // of its address, here nothing. Sizes count only as whole numbers of zero or more: 12.0 and -1
  // leave the size unset, but 0 is kept. Entries without an address are dropped, and of two equal
  // keys the later wins.
  auto m = parse_manifest(R"({"version":"2.3.0","files":{
    "macos-zip":{"url":"https://h/d/Tarvik-2.3.0-macos-universal.zip","sha256":"ABcd","size":12},
    "a":{"url":"https://h/d/","size":0,"name":7},
    "b":{"url":"plain","size":12.0},
    "c":{"url":"https://h/x","size":-1,"name":"given"},
    "d":"not an object",
    "e":{"name":"no url"},
    "f":{"url":"https://h/1"},"f":{"url":"https://h/2"}
  },"sha256sums":"  ","sha256sums_minisig":" sig ","notes":"  hi  "})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->files.at("macos-zip"), (Asset{"https://h/d/Tarvik-2.3.0-macos-universal.zip",
                                             "Tarvik-2.3.0-macos-universal.zip", "abcd", 12}));
  EXPECT_EQ(m->files.at("a"), (Asset{"https://h/d/", "", std::nullopt, 0}));
  EXPECT_EQ(m->files.at("b"), (Asset{"plain", "plain", std::nullopt, std::nullopt}));
  EXPECT_EQ(m->files.at("c").name, "given");
  EXPECT_FALSE(m->files.at("c").size.has_value());
  EXPECT_EQ(m->files.count("d") + m->files.count("e"), 0u);
  EXPECT_EQ(m->files.at("f").url, "https://h/2");
  // Text of only spaces counts as absent, not as an empty value.
  EXPECT_FALSE(m->sha256sums.has_value());
  EXPECT_EQ(m->sha256sums_minisig, "sig");
  EXPECT_EQ(m->notes, "hi");
}

TEST(UpdateManifest, LongNotesAreCutOnACharacterBoundary) {
  auto ascii = parse_manifest(R"({"version":"1","notes":")" + std::string(5000, 'a') + "\"}");
  // The limit of 4000 bytes is for the notes alone; the ellipsis comes on top.
  EXPECT_EQ(*ascii->notes, std::string(4000, 'a') + "\u2026");
  // "é" straddles byte 4000: the cut moves back to its start.
  auto wide = parse_manifest(R"({"version":"1","notes":")" + std::string(3999, 'a') + "\u00e9" +
                             std::string(10, 'b') + "\"}");
  EXPECT_EQ(*wide->notes, std::string(3999, 'a') + "\u2026");
}

TEST(UpdateManifest, TheReleaseIsTheFirstAllowedKind) {
  auto policy = *UrlPolicy::for_manifest("https://dl.example.com/tarvik/latest.json");
  auto m = *parse_manifest(R"({"version":"2.3.0","notes":"n","sha256sums_minisig":"s","files":{
    "macos-dmg":{"url":"https://dl.example.com/a.dmg"},
    "macos-zip":{"url":"https://dl.example.com/a.zip"}}})");
  // The caller's list sets the preference, not the order in the manifest. The signed flag needs
  // just the signature text, as this manifest has no checksum address.
  EXPECT_EQ(*m.release({"macos-dmg", "macos-zip"}, policy),
            (Release{"2.3.0", "https://dl.example.com/a.dmg", "n", true}));
  m.files["macos-dmg"].url = "https://other.example.com/a.dmg";
  EXPECT_EQ(m.release({"macos-dmg", "macos-zip"}, policy)->url, "https://dl.example.com/a.zip");
  // The disk image still points at the other host from the step above, so a space in the zip's
  // address leaves no kind to offer.
  m.files["macos-zip"].url = "https://dl.example.com/a b.zip";
  EXPECT_FALSE(m.release({"macos-dmg", "macos-zip"}, policy).has_value());
  m.sha256sums_minisig.reset();
  m.files["macos-zip"].url = "https://dl.example.com/a.zip";
  EXPECT_FALSE(m.release({"macos-zip"}, policy)->signed_sums);
}

TEST(UpdatePolicy, HttpsEverywhereHttpOnlyOnThisComputer) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{{"https://dl.example.com/latest.json", true},
                                                   {"http://127.0.0.1:8080/latest.json", true},
                                                   {"http://127.200.1.1/l", true},
                                                   {"http://LocalHost:9/l", true},
                                                   {"http://[::1]:9/l", true},
                                                   {"http://128.0.0.1/l", false},
                                                   {"http://dl.example.com/l", false},
                                                   {"https://ann@dl.example.com/l", false},
                                                   {"https://:pw@dl.example.com/l", false},
                                                   {"ftp://dl.example.com/l", false},
                                                   {"not a url", false}}) {
    EXPECT_EQ(UrlPolicy::for_manifest(c.url).has_value(), c.ok) << c.url;
  }
  auto p = *UrlPolicy::for_manifest("https://DL.example.com/l");
  // The host is stored in small letters and the missing port filled in as 443, which is why an
  // address with :443 written out matches below.
  EXPECT_EQ(p, (UrlPolicy{"https", "dl.example.com", 443}));
  EXPECT_TRUE(p.allows("https://dl.example.com:443/x"));
  EXPECT_TRUE(p.allows("https://Dl.Example.com/y"));
  EXPECT_FALSE(p.allows("https://dl.example.com:444/x"));
  EXPECT_FALSE(p.allows("http://dl.example.com/x"));
  EXPECT_FALSE(p.allows("https://u@dl.example.com/x"));
  EXPECT_FALSE(p.allows("::"));
  EXPECT_EQ(UrlPolicy::for_manifest("http://[::1]/l")->host, "[::1]");
}

TEST(UpdatePolicy, AnEmptyAddressVariableUsesTheBuiltInOne) {
  test_support::EnvVar empty("QLM_UPDATE_URL", "");
  EXPECT_EQ(services::update::url(), services::update::kDefaultManifestUrl);
  test_support::EnvVar set("QLM_UPDATE_URL", " http://127.0.0.1:1/l ");
  // A value that is set comes back exactly as given, spaces included.
  EXPECT_EQ(services::update::url(), " http://127.0.0.1:1/l ");
}

}  // namespace

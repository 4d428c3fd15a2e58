/*
 * Checks how a release is trusted: which signatures over the checksum text are accepted, how key
 * files and checksum lines are read, and how files are hashed. The fixture signs with real
 * minisign keys and turns each verification into one string, "ok" or the error text, so the tests
 * pin the exact message. The later tests need no signature and call the parsing and hashing
 * functions directly.
 */
#include "services/update/trust.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "minisign.h"
#include "support/env_var.h"

namespace {

namespace trust = services::update::trust;
using trust::TrustErrorKind;

// The hash is merely well formed, 64 hexadecimal digits; verify_sums gets this text and no archive
// to compare it with.
const std::string kSums =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  "
    "Tarvik-2.3.0-macos-universal.zip\n";

class ReleaseTrust : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so a missing tool gives this one message and not
  // a row of confusing mismatches.
  void SetUp() override { ASSERT_TRUE(maker.ok() && stranger.ok()) << "minisign is missing"; }
  trust::KeyList keys(const update_test::Minisign& k) {
    return *trust::parse_keys(k.public_file());
  }
  std::string outcome(std::string_view sums, const std::string& sig, const trust::KeyList& list,
                      std::string_view version = "2.3.0") {
    auto r = trust::verify_sums(sums, sig, list, version);
    return r ? "ok" : r.error().text();
  }
  // Two separate key pairs: a signature by stranger is sound in itself, so the list of trusted
  // keys alone decides whether it counts.
  update_test::Minisign maker{"maker"};
  update_test::Minisign stranger{"stranger"};
};

TEST_F(ReleaseTrust, AcceptsTheMakersSignatureOfThisRelease) {
  auto sig = maker.sign(kSums, "tarvik 2.3.0 SHA256SUMS");
  EXPECT_EQ(outcome(kSums, sig, keys(maker)), "ok");
  // Leading white space before the signature is ignored; the stranger's key is passed over.
  auto both = keys(stranger);
  both.push_back(keys(maker).at(0));
  EXPECT_EQ(outcome(kSums, "\n  " + sig, both), "ok");
  // Text after a tab in the trusted comment is not compared, while a plain extra character, as in
  // SHA256SUMSX below, is refused.
  EXPECT_EQ(outcome(kSums, maker.sign(kSums, "tarvik 2.3.0 SHA256SUMS\tat 12:00"), keys(maker)),
            "ok");
}

TEST_F(ReleaseTrust, RefusesEveryOtherSignature) {
  auto sig = maker.sign(kSums, "tarvik 2.3.0 SHA256SUMS");
  std::string changed = kSums;
  // Turns 0123 into 012f. The line still parses as a checksum, so the signature is what reveals
  // the change.
  changed[3] = 'f';
  // An empty key list has its own message, so it is not mistaken for a release signed by an
  // unknown key.
  EXPECT_EQ(outcome(kSums, sig, {}),
            "this build has no update key, so it cannot check the download");
  EXPECT_EQ(outcome(kSums, stranger.sign(kSums, "tarvik 2.3.0 SHA256SUMS"), keys(maker)),
            "the release is signed with a key this version does not trust");
  EXPECT_EQ(outcome(changed, sig, keys(maker)),
            "the release signature does not match its checksums");
  EXPECT_EQ(outcome(kSums, maker.sign(kSums, "tarvik 2.3.0 SHA256SUMS", true), keys(maker)),
            "the release signature is unreadable");
  EXPECT_EQ(outcome(kSums, "garbage", keys(maker)), "the release signature is unreadable");
  // A changed trusted comment breaks the global signature.
  std::string forged = sig;
  // Both texts are 12 characters long, so the signature file keeps its layout and just the version
  // digit differs.
  forged.replace(forged.find("tarvik 2.3.0"), 12, "tarvik 2.3.1");
  EXPECT_EQ(outcome(kSums, forged, keys(maker)),
            "the release signature does not match its checksums");
  // The maker really signed these comments, so the refusal comes from comparing the text: one
  // letter too many, another version, a missing ending.
  for (const char* other :
       {"tarvik 2.3.0 SHA256SUMSX", "tarvik 2.3.1 SHA256SUMS", "tarvik 2.3.0"}) {
    EXPECT_EQ(outcome(kSums, maker.sign(kSums, other), keys(maker)),
              std::string("the signature is for something else (") + other + ")");
  }
  // The message quotes at most 80 characters of the comment, so 100 come back as 80.
  const std::string long_comment(100, 'c');
  EXPECT_EQ(outcome(kSums, maker.sign(kSums, long_comment), keys(maker)),
            "the signature is for something else (" + std::string(80, 'c') + ")");
}

TEST_F(ReleaseTrust, KeyFilesSkipCommentsAndNameTheBadLine) {
  auto only_comments = trust::parse_keys("# a\n\n  untrusted comment: x\r\n");
  ASSERT_TRUE(only_comments.ok());
  EXPECT_TRUE(only_comments->empty());
  auto bad = trust::parse_keys("# keys\n" + maker.public_key() + "\nnot-a-key\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("line 3: not a minisign public key (")) << bad.error();
  auto good = trust::parse_keys("# keys\r\n  " + maker.public_key() + "  \r\n");
  ASSERT_TRUE(good.ok());
  // The stored line has lost the spaces around it and the carriage return.
  EXPECT_EQ(good->at(0).line, maker.public_key());
  EXPECT_TRUE(trust::builtin_key_text().starts_with("#"));
}

TEST_F(ReleaseTrust, TheTestKeyCountsOnlyWithATestManifest) {
  // Counting from the built-in list keeps the test valid however many keys that list holds.
  const auto builtin = trust::parse_keys(trust::builtin_key_text())->size();
  test_support::EnvVar key("QLM_UPDATE_PUBKEY", maker.public_key().c_str());
  {
    test_support::EnvVar url("QLM_UPDATE_URL", nullptr);
    EXPECT_EQ(trust::trusted_keys().size(), builtin);
  }
  test_support::EnvVar url("QLM_UPDATE_URL", "http://127.0.0.1:1/latest.json");
  EXPECT_EQ(trust::trusted_keys().size(), builtin + 1);
  // The manifest URL is still set here, so the unreadable key alone brings the count back to the
  // built-in number.
  test_support::EnvVar broken("QLM_UPDATE_PUBKEY", "nope");
  EXPECT_EQ(trust::trusted_keys().size(), builtin);
}

TEST(ReleaseSums, ParsesTheChecksumLinesItCan) {
  const std::string a(64, 'a'), upper(64, 'A');
  // Upper-case digits are lowered, a leading * and outer spaces are dropped from names, and the
  // later "first" wins. The lines with 63 or 65 digits, a g, no hash or no name are skipped
  // without failing the rest.
  auto sums =
      trust::parse_sums(upper + " first\n" + a + "  *name\r\n" + a + " *\n" + std::string(63, 'a') +
                        " short\n" + std::string(65, 'a') + " long\n" + std::string(63, 'a') +
                        "g bad\n nolead\n" + a + "\n" + std::string(64, 'b') + " first  \n");
  EXPECT_EQ(sums,
            (std::map<std::string, std::string>{{"first", std::string(64, 'b')}, {"name", a}}));
  // One space between hash and name is enough, and the last line needs no line break.
  EXPECT_EQ(trust::parse_sums(upper + " x")["x"], a);
}

TEST(ReleaseSums, HashesFilesAndBytes) {
  // The explicit length of 2 keeps the zero byte, which would otherwise end the string.
  EXPECT_EQ(trust::hex(std::string("\x00\xab", 2)), "00ab");
  EXPECT_EQ(trust::hex(""), "");
  fakes::TempFolder dir;
  dir.write("empty", "");
  dir.write("abc", "abc");
  EXPECT_EQ(*trust::sha256_file(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*trust::sha256_file(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(trust::sha256_file(dir / "missing").ok());
}

}  // namespace

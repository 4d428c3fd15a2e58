/*
 * Pins how version text is parsed and how two versions are ordered when deciding on an update.
 * Parsing gives up to three numbers and an optional pre-release, or nothing for malformed text;
 * is_newer works on the same kind of text and answers false if either side cannot be read.
 */
#include "services/update/version.h"

#include <gtest/gtest.h>

namespace {

using services::update::is_newer;
using services::update::parse_version;
using services::update::Version;

TEST(UpdateVersion, ReadsOneToThreeNumbersAndAPreRelease) {
  EXPECT_EQ(*parse_version("2"), (Version{2, 0, 0, std::nullopt}));
  EXPECT_EQ(*parse_version("2.1"), (Version{2, 1, 0, std::nullopt}));
  EXPECT_EQ(*parse_version("1.2.3-"), (Version{1, 2, 3, std::nullopt}));
  EXPECT_EQ(*parse_version("1.2.3-rc.1-x"), (Version{1, 2, 3, "rc.1-x"}));
  // One plus sign before a number is accepted, but two, as in "++1" below, are not.
  EXPECT_EQ(*parse_version("+1.+2"), (Version{1, 2, 0, std::nullopt}));
  // The largest 64-bit value still fits; one more is in the refused list.
  EXPECT_EQ(parse_version("18446744073709551615")->major, 18446744073709551615u);
  for (const char* bad : {"", "2.", "2..1", ".1", "1.2.3.4", "2.x", "v2", " 2", "++1",
                          "18446744073709551616", "-beta", "1.-2"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

TEST(UpdateVersion, NewerComparesNumbersThenPreReleases) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Pre-releases compare as text, so rc2 is newer than rc10 because '2' sorts after '1'. A version
  // without one beats the same numbers with one.
  for (const Case& c : std::initializer_list<Case>{{"2.1.1", "2.1.0", true},
                                                   {"2.1.0", "2.1.0", false},
                                                   {"2.1.0", "2.1.0-beta", true},
                                                   {"2.1.0-beta", "2.1.0", false},
                                                   {"2.1.0-rc2", "2.1.0-rc10", true},
                                                   {"2.1.0-rc", "2.1.0-rc1", false},
                                                   {"10.0", "9.9.9", true},
                                                   {"2.1", "2.1.0", false},
                                                   {"abc", "1.0", false},
                                                   {"3.0", "abc", false}}) {
    EXPECT_EQ(is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

}  // namespace

/*
 * Pins down how the browser's shared preferences go from JSON text to a Shared value and back.
 * parse_prefs gives a normalised value or nothing at all; load_prefs falls back to a default
 * Shared when the file is missing or damaged; save_prefs writes browser-native.json in a fixed
 * layout and reports a failed write on stderr. The round-trip test works on one temporary folder,
 * so each step depends on what the step before it left there.
 */
#include "state/browser/prefs.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace {

using qlm_core::region::Region;
using state::browser::Shared;

TEST(Prefs, ReadsAndNormalises) {
  struct Case {
    const char* text;
    Shared want;
  };
  Shared de;
  de.country = "de";
  Shared full;
  full.game = 730;
  full.steamGame = 730;
  full.country = "de";
  full.region = Region::Europe;
  full.map = "de_dust2";
  full.maxPing = 80;
  Shared none_region;
  // The array form is read by position: game, steamGame, country, region, map, maxPing. [null, 10]
  // is therefore a steamGame without a game, and it is dropped; "us" with "europe" keeps just the
  // region.
  const Case cases[] = {
      {"{}", Shared{}},
      {R"({"country": "DE", "unknown": [1]})", de},
      {R"({"steamGame": 0})", Shared{}},
      {R"({"region": "world"})", none_region},
      {R"({"region": 3})", none_region},
      {R"({"country": "deu"})", Shared{}},
      {R"({"country": "us", "region": "europe"})",
       [] {
         Shared s;
         s.region = Region::Europe;
         return s;
       }()},
      {R"({"game": 730, "steamGame": 730, "country": "de", "region": "europe",
           "map": "  De_Dust2 ", "maxPing": 80})",
       full},
      {R"([730, 730, "de", "europe", "de_dust2", 80])", full},
      {R"([null, 10])", Shared{}},
  };
  for (const auto& c : cases) {
    auto got = state::browser::parse_prefs(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(Prefs, DamagedTextGivesNothing) {
  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
  for (const char* text : {R"({"game": "730"})", R"({"game": -1})", R"({"game": 4294967296})",
                           R"({"map": null})", R"({"steamGame": null})", R"({"country": 5})",
                           R"({"game": 1, "game": 2})", "{} x", "\"text\"", "{"}) {
    EXPECT_FALSE(state::browser::parse_prefs(text)) << text;
  }
}

TEST(Prefs, FileRoundTripsAndDamagedFilesStay) {
  fakes::TempFolder dir;
  EXPECT_EQ(state::browser::load_prefs(dir.path()), Shared{});
  Shared shared;
  shared.game = 240;
  shared.steamGame = 240;
  state::browser::save_prefs(dir.path(), shared);
  // An unset region is left out of the text, while an unset country or maxPing is written as null.
  EXPECT_EQ(dir.read("browser-native.json"), R"({
  "game": 240,
  "steamGame": 240,
  "country": null,
  "map": "",
  "maxPing": null
}
)");
  EXPECT_EQ(state::browser::load_prefs(dir.path()), shared);
  shared.region = Region::Asia;
  shared.country = "jp";
  state::browser::save_prefs(dir.path(), shared);
  EXPECT_EQ(state::browser::load_prefs(dir.path()), shared);
  EXPECT_EQ(state::browser::prefs_text(state::browser::load_prefs(dir.path())),
            dir.read("browser-native.json"));

  dir.write("browser-native.json", R"({"game": 1, "game": 1})");
  EXPECT_EQ(state::browser::load_prefs(dir.path()), Shared{});
  EXPECT_EQ(dir.read("browser-native.json"), R"({"game": 1, "game": 1})");
}

TEST(Prefs, FailedWriteIsPrinted) {
  fakes::TempFolder dir;
  // A file below browser-native.json turns that name into a folder, so the write cannot succeed.
  dir.write("browser-native.json/keep", "x");
  testing::internal::CaptureStderr();
  state::browser::save_prefs(dir.path(), Shared{});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[browser] could not save browser-native.json: ")) << err;
}

}  // namespace

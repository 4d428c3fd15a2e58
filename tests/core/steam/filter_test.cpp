/*
 * Pins the search text that ServerFilter::build() produces and the messages it refuses with. The
 * tests fill in a filter's public fields and compare one string, because built() folds success and
 * failure together so that a table row can expect either. A valid filter becomes
 * backslash-separated names and values in a fixed order, whatever order the fields were set in.
 */
#include <gtest/gtest.h>

#include "core/steam/filter.h"

namespace {

using qlm_core::steam::ServerFilter;
using qlm_core::steam::SteamError;

// These texts carry the "invalid search: " prefix because built() returns the display text of an
// error, not its bare detail.
const char kGameDir[] =
    "invalid search: game folder may only use letters, digits, _ - . (up to 32)";
const char kMap[] = "invalid search: map may not contain spaces, \\ or * (up to 64 characters)";
const char kName[] = "invalid search: name may not contain \\ (up to 64 characters)";
const char kAddr[] = "invalid search: IP must be an IPv4 address or ip:port, e.g. 1.2.3.4:27015";
const char kPort[] = "invalid search: port must be 1-65535";

// The filter text, or the error's display text.
std::string built(const ServerFilter& f) {
  auto r = f.build();
  return r ? *r : r.error().text();
}

TEST(SteamFilter, EachPartInTableOrder) {
  EXPECT_EQ(built({}), "");
  ServerFilter all;
  all.app_id = 730;
  all.game_dir = " csgo ";
  all.map = "de_dust2";
  all.name = "dust";
  all.game_addr = " 192.0.2.7 ";
  // The flags name what is wanted while the output uses the query's own words: not_empty becomes
  // \empty\1, not_full becomes \full\1 and no_password becomes \password\0.
  all.not_empty = all.not_full = all.no_password = all.secure = all.dedicated = true;
  // A valid region leaves no trace in the expected text, yet build() still checks its range.
  all.region = 3;
  EXPECT_EQ(built(all),
            "\\appid\\730\\gamedir\\csgo\\map\\de_dust2\\name_match\\*dust*"
            "\\gameaddr\\192.0.2.7\\empty\\1\\full\\1\\password\\0\\secure\\1\\dedicated\\1");
  ServerFilter only;
  only.only_empty = true;
  EXPECT_EQ(built(only), "\\noplayers\\1");
  only.not_empty = true;
  EXPECT_EQ(built(only), "invalid search: \"not empty\" and \"only empty\" exclude each other");
}

TEST(SteamFilter, TextRules) {
  // Takes a pointer to a member, so one table can cover several fields; each row starts from a
  // fresh filter and breaks at most one rule.
  auto with = [](auto field, std::string value) {
    ServerFilter f;
    f.*field = value;
    return built(f);
  };
  using F = ServerFilter;
  const std::string m64(64, 'm');
  // Lengths are tested on both sides of the limit: 64 characters of map or name pass and 65 fail.
  // A name without a star is wrapped, dust becoming *dust*, while one that already has a star is
  // left as typed. Accented letters are refused in a map but kept in a name.
  const struct {
    std::optional<std::string> ServerFilter::*field;
    std::string value;
    std::string want;
  } cases[] = {
      {&F::game_dir, "cstrike", "\\gamedir\\cstrike"},
      {&F::game_dir, "   ", ""},
      {&F::game_dir, "my.mod-2_x", "\\gamedir\\my.mod-2_x"},
      {&F::game_dir, "cs trike", kGameDir},
      {&F::game_dir, "c:s", kGameDir},
      {&F::game_dir, std::string(33, 'a'), kGameDir},
      {&F::map, "de_dust2", "\\map\\de_dust2"},
      {&F::map, m64, "\\map\\" + m64},
      {&F::map, m64 + "m", kMap},
      {&F::map, "de dust", kMap},
      {&F::map, "de_*", kMap},
      {&F::map, "de\\x", kMap},
      {&F::map, "d\u00e9", kMap},
      {&F::name, "dust", "\\name_match\\*dust*"},
      {&F::name, "*dust", "\\name_match\\*dust"},
      {&F::name, "du*st", "\\name_match\\du*st"},
      {&F::name, " my server ", "\\name_match\\*my server*"},
      {&F::name, "caf\u00e9", "\\name_match\\*caf\u00e9*"},
      {&F::name, std::string(64, 'n'), "\\name_match\\*" + std::string(64, 'n') + "*"},
      {&F::name, std::string(65, 'n'), kName},
      {&F::name, std::string(300, 'n'), kName},
      {&F::name, "a\\b", kName},
      {&F::name, "a\x01z", kName},
      {&F::name, "a\u0085z", kName},
      {&F::name, "a\xffz", kName},
  };
  for (const auto& c : cases) EXPECT_EQ(with(c.field, c.value), c.want) << c.value;
}

TEST(SteamFilter, GameAddresses) {
  // The port is read as a number, so 027015 comes out as 27015. Zero is a readable port out of
  // range and gets the port message, while 65536 or trailing letters make the whole address
  // malformed.
  const std::pair<const char*, std::string> cases[] = {
      {" 192.0.2.7 ", "\\gameaddr\\192.0.2.7"},
      {"192.0.2.7:027015", "\\gameaddr\\192.0.2.7:27015"},
      {"192.0.2.7:65535", "\\gameaddr\\192.0.2.7:65535"},
      {"192.0.2.7:0", kPort},
      {"192.0.2.7:000", kPort},
      {"192.0.2.7:65536", kAddr},
      {"192.0.2.7:", kAddr},
      {"192.0.2.7:27015x", kAddr},
      {"192.0.2.7:-1", kAddr},
      {"[2001:db8::1]:27015", kAddr},
      {"2001:db8::1", kAddr},
      {"example.com:27015", kAddr},
      {"192.0.2.07", kAddr},
      {"192.0.2.256", kAddr},
      {"192.0.2", kAddr},
      {"192.0.2.7.1", kAddr},
  };
  for (const auto& [addr, want] : cases) {
    ServerFilter f;
    f.game_addr = addr;
    EXPECT_EQ(built(f), want) << addr;
  }
}

TEST(SteamFilter, FirstBrokenRuleWinsAndRegionComesLast) {
  ServerFilter f;
  // Three rules are broken in turn while the region stays at 8: the app id is reported before the
  // map, and the map before the region.
  f.region = 8;
  EXPECT_EQ(built(f), "invalid search: region must be 0-7 or 255");
  f.app_id = 0;
  f.map = "a b";
  EXPECT_EQ(built(f), "invalid search: app id must be a positive number");
  f.app_id = 730;
  EXPECT_EQ(built(f), kMap);
  for (std::uint8_t ok : {0, 7, 255}) {
    ServerFilter r;
    r.region = ok;
    EXPECT_EQ(built(r), "") << int(ok);
  }
  // The filter still has the bad map and region here, so build() fails and the kind can be
  // checked.
  auto err = f.build();
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().kind(), SteamError::Kind::InvalidSearch);
}

}  // namespace

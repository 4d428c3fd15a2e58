/*
 * Checks how an entry and its live state become the texts, sort keys and numbers of a list row.
 * The cases go through the states of a row: pending, reported by a source but not yet answered,
 * answered, and offline after an answer. The later tests cover the spoken label, the joined search
 * text, endpoint parsing and lower-casing, down to broken UTF-8.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "helpers.h"
#include "model/list/row.h"
#include "model/text/text.h"

namespace {

using namespace model_test;
using model::list::Row;

class Regions : public model::list::CountryLookup {
 public:
  std::optional<model::list::RegionCode> region(std::string_view code) const override {
    if (code == "de") return 3;
    return std::nullopt;
  }
};

TEST(RowText, PlayersCellAndRoom) {
  struct Case {
    int players, max, bots;
    std::optional<std::uint32_t> rcon_bots;
    const char* cell;
    int room;
  };
  // Room is 2 with players and space left, 1 when empty and 0 when full or overfull, as with 30 of
  // 24. A server reporting 0 of 0 counts as empty, not full. In the last case the rcon count 7
  // replaces the 3 bots of the answer.
  const Case cases[] = {
      {12, 24, 0, {}, "12 (0)/24", 2}, {0, 0, 0, {}, "0 (0)/0", 1},
      {24, 24, 2, {}, "24 (2)/24", 0}, {30, 24, 0, {}, "30 (0)/24", 0},
      {0, 24, 0, {}, "0 (0)/24", 1},   {12, 24, 3, 7u, "12 (7)/24", 2},
  };
  for (const auto& c : cases) {
    auto live = answered(info("n", "m", c.players, c.max, c.bots), 20);
    live.rcon_bots = c.rcon_bots;
    Row r = row(entry("h:1"), live);
    EXPECT_EQ(r.players_cell(), c.cell);
    EXPECT_EQ(r.room, c.room) << c.cell;
    EXPECT_EQ(r.players, c.players);
    EXPECT_EQ(r.max_players, c.max);
  }
}

TEST(RowText, PendingRowsShowTheReportOrQuerying) {
  auto plain = row(entry("myserver:27015"));
  EXPECT_EQ(plain.map_cell(), "querying…");
  EXPECT_EQ(plain.players_cell(), "—");
  EXPECT_EQ(plain.ping_cell(), "—");
  EXPECT_EQ(plain.name_cell(), "myserver:27015");
  EXPECT_EQ(plain.players, -1);
  EXPECT_TRUE(std::isinf(plain.ping_ms));
  EXPECT_EQ(plain.ping_band, model::list::PingBand::None);
  EXPECT_EQ(model::list::row_label(entry("myserver:27015"), {}, std::nullopt),
            "myserver:27015, querying");

  auto listed = entry("h:1");
  // The report knows 12 players but leaves the maximum out, which the cell shows as 0. The row's
  // own player number stays -1, because nothing has been heard from the server itself.
  listed.report = model::server::SourceReport{"Listed", "De_Dust", 12, {}, 10, true};
  Row r = row(listed);
  EXPECT_EQ(r.players_cell(), "12/0");
  EXPECT_EQ(r.players, -1);
  EXPECT_EQ(r.room, 2);
  EXPECT_EQ(r.name_cell(), "Listed");
  EXPECT_EQ(r.map_cell(), "De_Dust");
  EXPECT_EQ(r.map_key(), "de_dust");
  EXPECT_EQ(r.app_id, 10u);
  EXPECT_TRUE(r.secure);
  EXPECT_EQ(model::list::row_label(listed, {}, std::nullopt), "Listed, querying, VAC");
}

TEST(RowText, OfflineRowKeepsItsLastInformation) {
  auto live = answered(info("Old", "de_nuke", 5, 16), 30);
  // The failure comes after a good answer. The map, players and ping cells stop showing the old
  // values, but the name, the map key and the maximum of 16 survive.
  live.apply(fail(), 200);
  Row r = row(entry("h:1"), live);
  EXPECT_EQ(r.map_cell(), "no response from server");
  EXPECT_EQ(r.players_cell(), "—");
  EXPECT_EQ(r.ping_cell(), "—");
  EXPECT_EQ(r.max_players, 16);
  EXPECT_EQ(r.name_cell(), "Old");
  EXPECT_EQ(r.map_key(), "de_nuke");
  EXPECT_TRUE(r.has_info);
  EXPECT_TRUE(r.offline);
  EXPECT_FALSE(r.answered);
  EXPECT_EQ(model::list::row_label(entry("h:1"), live, std::nullopt),
            "Old, offline: no response from server");

  // Failing without any earlier answer is the other case: there is nothing to keep, so has_info is
  // false.
  model::server::Live fresh;
  fresh.apply(fail("network error: x"), 1);
  Row never = row(entry("h:1"), fresh);
  EXPECT_FALSE(never.has_info);
  EXPECT_EQ(never.max_players, 0);
}

TEST(RowText, PingTextAndColours) {
  model::server::Live live;
  live.apply(ok(info("a", "m", 1, 2), 45.8), 1);
  // The cell shows the latest ping and the average: 34.6 rounds to 35, and (45.8 + 34.6) / 2 =
  // 40.2 rounds to 40.
  live.apply(ok(info("a", "m", 1, 2), 34.6), 2);
  EXPECT_EQ(model::list::ping_text(live), "35, Ø40");
  EXPECT_EQ(model::list::ping_text(model::server::Live{}), "—");

  using model::list::PingBand;
  struct Case {
    double ping;
    PingBand band;
  };
  // The bands start at 80 and 150, and the limit itself belongs to the worse one. NaN is bad
  // rather than none, which is kept for rows without a ping.
  const Case cases[] = {{0, PingBand::Good},   {79.9, PingBand::Good},
                        {80, PingBand::Fair},  {149.9, PingBand::Fair},
                        {150, PingBand::Bad},  {std::nan(""), PingBand::Bad},
                        {-0.4, PingBand::Good}};
  for (const auto& c : cases) {
    Row r = row(entry("h:1"), answered(info("a", "m", 1, 2), c.ping));
    EXPECT_EQ(r.ping_band, c.band) << c.ping;
  }
  Row nan = row(entry("h:1"), answered(info("a", "m", 1, 2), std::nan("")));
  EXPECT_EQ(nan.ping_cell(), "—");
  EXPECT_TRUE(std::isnan(nan.ping_ms));
  // Rounding -0.4 could print as -0; the text must be a plain 0. The half in 2.5 goes up to 3, not
  // to the even 2.
  EXPECT_EQ(row(entry("h:1"), answered(info("a", "m", 1, 2), -0.4)).ping_cell(), "0, Ø0");
  EXPECT_EQ(row(entry("h:1"), answered(info("a", "m", 1, 2), 2.5)).ping_cell(), "3, Ø3");
}

TEST(RowText, LabelSearchAndKeys) {
  auto e = entry("192.0.2.5:27015");
  e.alias = "Home";
  e.group = "Clan";
  e.notes = "Note";
  auto name = std::make_shared<const std::string>("Master One");
  auto id = std::make_shared<const std::string>("m1");
  // Both origins share one id but differ in name, and both names are shown.
  e.origins = {{id, name}, {id, std::make_shared<const std::string>("Two")}};
  auto i = info("Real Name", "de_dust2", 24, 24, 3);
  i.vac = true;
  i.password = true;
  Row r = row(e, answered(i, 34.5), std::string("de"));
  // The alias wins over the name the server reports; the label and the search text still carry
  // both.
  EXPECT_EQ(r.name_cell(), "Home");
  EXPECT_EQ(r.name_key(), "home");
  EXPECT_EQ(r.master_cell(), "Master One, Two");
  EXPECT_EQ(r.master_key(), "master one, two");
  EXPECT_EQ(r.group_cell(), "Clan");
  EXPECT_EQ(model::list::row_label(e, answered(i, 34.5), std::string("de")),
            "Home, server name Real Name, de_dust2, 24 of 24 players, full, 3 bots, ping 35 ms, "
            "DE, VAC, password protected, group Clan, from Master One, Two");
  using namespace std::string_literals;
  // Zero bytes part the fields, so a search cannot match across two of them. The s suffix keeps
  // the bytes after the first zero. The literal is split before 192 because \0 followed by 1 would
  // be read as a single octal escape.
  EXPECT_EQ(r.search(),
            "home\0real name\0"
            "192.0.2.5:27015\0de_dust2\0clan\0note\0master one, two"s);
  ASSERT_TRUE(r.endpoint);
  EXPECT_EQ(r.endpoint->address, 0xC0000205u);
  EXPECT_EQ(r.endpoint->port, 27015);
  EXPECT_EQ(r.index_cell(), "1");
  EXPECT_EQ(r.country(), "de");
  // The default lookup has no flags but knows the regions of the country table.
  EXPECT_EQ(r.region, std::optional<model::list::RegionCode>(3));

  Regions regions;
  Row located = model::list::row_text(7, e, {}, std::string("de"), regions);
  EXPECT_EQ(located.region, 3);
  EXPECT_EQ(located.index_cell(), "7");
}

TEST(RowText, EndpointOnlyForDottedIpv4) {
  struct Case {
    const char* address;
    bool has;
  };
  // Names are not resolved. The numeric cases fail for a four-digit octet, an octet of 256, port
  // 65536 and a fifth octet.
  const Case cases[] = {{"192.0.2.1:27015", true},      {"myserver:27015", false},
                        {"0192.0.2.1:1", false},        {"192.0.2.256:1", false},
                        {"192.0.2.4:65536", false},     {"192.0.2.4.5:1", false},
                        {"255.255.255.255:65535", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(model::list::parse_endpoint(c.address).has_value(), c.has) << c.address;
  }
}

TEST(RowText, BadTextNeverBreaksARow) {
  // The bytes include an invalid pair, a lead byte without its follower and a three-byte character
  // cut off at the end. The name cell must return them unchanged.
  std::string bad = "\xFF\xFE\xC3 Name \xE2\x82";
  std::string huge(200000, 'X');
  for (const std::string& name : {bad, huge}) {
    Row r = row(entry("h:1"), answered(info(name, bad, 1, 2), 10));
    EXPECT_EQ(r.name_cell(), name);
    EXPECT_FALSE(r.name_key().empty());
  }
  EXPECT_EQ(model::text::lower("ÄÖ Straße"), "äö straße");
  EXPECT_EQ(model::text::lower("ABC"), "abc");
}

}  // namespace

namespace {

TEST(Text, LowerCaseEveryAsciiByteAndUnicode) {
  std::string all;
  for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
  std::string expected = all;
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(model::text::lower(all), expected);
  // The characters @, [, ` and { sit right beside the letter ranges in ASCII, so a range check
  // that is off by one would change them.
  EXPECT_EQ(model::text::lower("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"), "abcdefghijklmnopqrstuvwxyz@[`{");
  EXPECT_EQ(model::text::lower("ÄÖ Straße"), "äö straße");
  // Eight ASCII letters come before the first non-ASCII one, so the change from plain bytes to
  // UTF-8 happens in the middle of the text.
  EXPECT_EQ(model::text::lower("ABCDEFGHÄ"), "abcdefghä");
}

}  // namespace

/*
 * Checks how search text is read and which rows pass it and the list filter. Query::parse sorts
 * the text into a kind such as prefix, address, subnet or plain text, and matches() then tests a
 * row and its address by that kind. The filter tests build a few typical rows and turn on one
 * setting at a time, with the query passed beside the filter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"
#include "model/list/filter.h"
#include "model/list/query.h"

namespace {

using namespace model_test;
using model::list::ListFilter;
using model::list::Query;
using Kind = model::list::Query::Kind;

// The defaults matter: a case that names just some fields also demands that the others stay empty
// or zero, since the test compares all five.
struct ParseCase {
  const char* input;
  Kind kind;
  const char* text = "";
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  std::uint16_t port = 0;
};

class QueryParse : public testing::TestWithParam<ParseCase> {};

TEST_P(QueryParse, Kinds) {
  const auto& c = GetParam();
  Query q = Query::parse(c.input);
  EXPECT_EQ(q.kind, c.kind) << c.input;
  EXPECT_EQ(q.text, c.text) << c.input;
  EXPECT_EQ(q.address, c.address) << c.input;
  EXPECT_EQ(q.mask, c.mask) << c.input;
  EXPECT_EQ(q.port, c.port) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryParse,
    testing::Values(ParseCase{"", Kind::All}, ParseCase{"  \t ", Kind::All},
                    ParseCase{"10.0.", Kind::Prefix, "10.0."},
                    ParseCase{"10.0", Kind::Prefix, "10.0"},
                    ParseCase{"192.0.2.1", Kind::Prefix, "192.0.2.1"},
                    ParseCase{"192.0.2.1:", Kind::Prefix, "192.0.2.1:"},
                    ParseCase{"192.0.2.1:27015", Kind::Address, "", 0xC0000201, 0, 27015},
                    ParseCase{"192.0.2.1:+00080", Kind::Address, "", 0xC0000201, 0, 80},
                    ParseCase{"192.0.2.1:+", Kind::Text, "192.0.2.1:+"},
                    ParseCase{"192.0.2.1:65536", Kind::Text, "192.0.2.1:65536"},
                    ParseCase{"192.0.2.0/24", Kind::Subnet, "", 0xC0000200, 0xFFFFFF00},
                    ParseCase{"192.0.2.77/+024", Kind::Subnet, "", 0xC0000200, 0xFFFFFF00},
                    ParseCase{"198.51.100.3/0", Kind::Subnet, "", 0, 0},
                    ParseCase{"198.51.100.3/32", Kind::Subnet, "", 0xC6336403, 0xFFFFFFFF},
                    ParseCase{"192.0.2.0/33", Kind::Text, "192.0.2.0/33"},
                    ParseCase{"192.0.2.0/", Kind::Text, "192.0.2.0/"},
                    ParseCase{"0192.0.2.0/24", Kind::Text, "0192.0.2.0/24"},
                    ParseCase{"256.1", Kind::Text, "256.1"},
                    ParseCase{"192.0.2.4.5", Kind::Text, "192.0.2.4.5"},
                    ParseCase{"1234.5", Kind::Text, "1234.5"},
                    ParseCase{"1..2", Kind::Text, "1..2"}, ParseCase{"12", Kind::Text, "12"},
                    ParseCase{"  MyServer:27015 ", Kind::Text, "myserver:27015"},
                    ParseCase{"DE_DUST", Kind::Text, "de_dust"},
                    ParseCase{"\xFF\xFE/", Kind::Text, "\xEF\xBF\xBD\xEF\xBF\xBD/"}));

TEST(QueryParse, AnyTextParses) {
  std::string noise;
  // 37 and 256 share no factor, so the first 256 steps produce each byte value once, zero and
  // broken UTF-8 included, and the pattern then repeats.
  for (int i = 0; i < 2000; ++i) noise.push_back(static_cast<char>((i * 37) % 256));
  EXPECT_EQ(Query::parse(noise).kind, Kind::Text);
  // A digit run this long fits no integer type; it must end as text without overflowing on the
  // way.
  EXPECT_EQ(Query::parse(std::string(100000, '1')).kind, Kind::Text);
}

struct MatchCase {
  const char* query;
  const char* address;
  const char* name;  // empty: the row has not answered
  bool expected;
};

class QueryMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(QueryMatch, Rows) {
  const auto& c = GetParam();
  auto e = entry(c.address);
  model::server::Live live;
  // With no name the row stays pending and shows its address. With a name it also gets the map
  // de_dust2, which is what the query dust2 finds in the last case.
  if (*c.name) live = answered(info(c.name, "de_dust2", 1, 2), 10);
  auto r = row(e, live);
  EXPECT_EQ(Query::parse(c.query).matches(r, e.address), c.expected)
      << c.query << " vs " << c.address << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryMatch,
                         testing::Values(MatchCase{"192.0.2.1", "192.0.2.1:27015", "", true},
                                         MatchCase{"192.0.2.1", "192.0.2.10:27015", "", true},
                                         MatchCase{"192.0.2.1", "192.0.2.100:27015", "", true},
                                         MatchCase{"192.0.2.1", "192.0.2.2:27015", "", false},
                                         MatchCase{"192.0.2.1:", "192.0.2.1:9", "", true},
                                         MatchCase{"192.0.2.1:", "192.0.2.10:9", "", false},
                                         MatchCase{"192.0.2.1:27015", "192.0.2.1:27015", "", true},
                                         MatchCase{"192.0.2.1:27015", "192.0.2.1:27016", "", false},
                                         MatchCase{"192.0.2.0/24", "192.0.2.200:1", "", true},
                                         MatchCase{"192.0.2.0/24", "198.51.100.1:1", "", false},
                                         MatchCase{"192.0.2.0/24", "host:1", "", false},
                                         MatchCase{"myserver:27015", "myserver:27015", "", true},
                                         MatchCase{"MYSERVER", "myserver:27015", "", true},
                                         MatchCase{"1.2", "host:1", "Server 1.2 beta", true},
                                         MatchCase{"192.0", "192.0.2.4:5", "", true},
                                         MatchCase{"2.4", "192.0.2.4:5", "",
                                                   false},  // the name is the bare address
                                         MatchCase{"alpha10", "203.0.113.9:1", "Alpha", false},
                                         MatchCase{"256.1", "h:1", "Version 256.1", true},
                                         MatchCase{"dust2", "h:1", "Alpha", true}));

TEST(Filter, DefaultPassesEverything) {
  auto e = entry("h:1");
  EXPECT_TRUE(model::list::matches(row(e), e, ListFilter{}, Query{}));
}

TEST(Filter, EachTestHidesWhatItShould) {
  auto e = entry("192.0.2.1:1");
  e.group = "Clan";
  e.origins = {
      {std::make_shared<const std::string>("m1"), std::make_shared<const std::string>("M")}};
  // This one row is full, passworded, at 100 ms and in de, so it can fail many filters. Its vac
  // flag is not set, which the secure-only case relies on.
  auto full_info = info("A", "de_dust2", 24, 24);
  full_info.password = true;
  auto full = row(e, answered(full_info, 100), std::string("de"));
  auto pending = row(e);
  model::server::Live down;
  down.apply(fail(), 1);
  auto offline = row(e, down);
  // Answered with 0 of 10 players, unlike pending, whose player count is not known.
  auto empty = row(e, answered(info("A", "m", 0, 10), 20));

  struct Case {
    const char* what;
    ListFilter filter;
    const model::list::Row* r;
    bool expected;
  };
  // Starts from a default filter and changes one setting, so a wrong result points at that
  // setting.
  auto with = [](auto change) {
    ListFilter f;
    change(f);
    return f;
  };
  // The unknowns of a pending row are judged per setting: it passes hide_offline, hide_full and a
  // foreign app id, but fails hide_empty, max_ping and a country. The ping limit is inclusive, so
  // 100 ms passes at 100 and fails at 99. Group names are compared with case, hence clan does not
  // find Clan, while the map needs only a part of the name.
  const Case cases[] = {
      {"hide offline", with([](auto& f) { f.hide_offline = true; }), &offline, false},
      {"hide offline keeps pending", with([](auto& f) { f.hide_offline = true; }), &pending, true},
      {"hide full", with([](auto& f) { f.hide_full = true; }), &full, false},
      {"hide full keeps pending", with([](auto& f) { f.hide_full = true; }), &pending, true},
      {"hide empty", with([](auto& f) { f.hide_empty = true; }), &empty, false},
      {"hide empty hides pending", with([](auto& f) { f.hide_empty = true; }), &pending, false},
      {"hide passworded", with([](auto& f) { f.hide_passworded = true; }), &full, false},
      {"secure only", with([](auto& f) { f.secure_only = true; }), &full, false},
      {"max ping over", with([](auto& f) { f.max_ping = 99; }), &full, false},
      {"max ping equal", with([](auto& f) { f.max_ping = 100; }), &full, true},
      {"max ping pending", with([](auto& f) { f.max_ping = 999; }), &pending, false},
      {"max ping offline", with([](auto& f) { f.max_ping = 999; }), &offline, false},
      {"app id other", with([](auto& f) { f.app_id = 10; }), &full, false},
      {"app id same", with([](auto& f) { f.app_id = 240; }), &full, true},
      {"app id unknown", with([](auto& f) { f.app_id = 10; }), &pending, true},
      {"map part", with([](auto& f) { f.map = "dust"; }), &full, true},
      {"map other", with([](auto& f) { f.map = "nuke"; }), &full, false},
      {"country same", with([](auto& f) { f.country = "de"; }), &full, true},
      {"country none", with([](auto& f) { f.country = "de"; }), &pending, false},
      {"region same", with([](auto& f) { f.region = 3; }), &full, true},  // de: Europe
      {"region other", with([](auto& f) { f.region = 4; }), &full, false},
      {"region world", with([](auto& f) { f.region = model::list::kRegionWorld; }), &pending, true},
      {"master listed", with([](auto& f) { f.master = "m1"; }), &full, true},
      {"master other", with([](auto& f) { f.master = "m2"; }), &full, false},
      {"group named", with([](auto& f) { f.group = model::list::GroupFilter::named("Clan"); }),
       &full, true},
      {"group case", with([](auto& f) { f.group = model::list::GroupFilter::named("clan"); }),
       &full, false},
      {"ungrouped", with([](auto& f) { f.group = model::list::GroupFilter::ungrouped(); }), &full,
       false},
      {"text", with([](auto& f) { f.text = "zzz"; }), &full, true},  // query passed separately
  };
  for (const auto& c : cases) {
    // The filter's own text is not read here; the search comes in as the Query. That is why the
    // case with the text zzz still passes, and why the same word parsed into a Query hides the row
    // just below.
    EXPECT_EQ(model::list::matches(*c.r, e, c.filter, Query{}), c.expected) << c.what;
  }
  EXPECT_FALSE(model::list::matches(full, e, ListFilter{}, Query::parse("zzz")));
  // The entry used so far belongs to a group, so the passing side of the ungrouped filter needs
  // one without.
  auto ungrouped = entry("h:1");
  ListFilter only_ungrouped;
  only_ungrouped.group = model::list::GroupFilter::ungrouped();
  EXPECT_TRUE(model::list::matches(row(ungrouped), ungrouped, only_ungrouped, Query{}));
}

// Comparisons with NaN are false, so a check written as "hide when ping > limit" would let this
// row through. It must be hidden like a row without a ping.
TEST(Filter, NanPingFailsMaxPing) {
  auto e = entry("h:1");
  ListFilter f;
  f.max_ping = 1000;
  EXPECT_FALSE(
      model::list::browser_matches(row(e, answered(info("a", "m", 1, 2), std::nan(""))), f));
}

}  // namespace

/*
 * Checks that rows of a server list get their countries from a geo database through an attached
 * Locator. Each test attaches the Locator before rows come in, then feeds rows through a scripted
 * source or straight into the list. Answers arrive later, so the tests pump until the list shows
 * them. The set of located ids tells which rows have already been handed to a lookup.
 */
#include "state/browser/locator.h"
#include "fakes/mmdb_writer.h"
#include "services/geoip/geo.h"
#include "src/sources/source_test.h"
#include "src/state/servers/fixture.h"
#include "state/browser/list_fetch.h"

namespace {

using namespace servers_test;
using namespace sources_test;
using state::browser::ListFetch;
using state::browser::Locator;
using state::servers::ServerListState;

// Rows in a globally routed block put together from its parts: the countries need places
// (loopback is none). The spy querier answers for them, so nothing is ever sent there.
const std::string kRoutedRows = std::to_string(11) + ".0.";

// Each third octet holds 250 rows, with last octets 1 to 250: row 248 is .0.249, row 250 is .1.1.
// The same index gives the same id again, so tests can rebuild a row to find its id.
std::vector<model::server::Entry> routed(int from, int count) {
  std::vector<model::server::Entry> out;
  for (int i = from; i < from + count; ++i) {
    out.push_back(model::server::Entry::make(
        kRoutedRows + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ":27015",
        qlm_core::a2s::Engine::Source));
  }
  return out;
}

class Locate : public ListFixture {
 protected:
  // The file must be complete before it is loaded. It covers only the first two blocks, so rows
  // from 500 on would have no country.
  Locate() {
    fakes::MmdbWriter writer;
    writer.insert(kRoutedRows + "0.0/24", fakes::MmdbWriter::country("de"));
    writer.insert(kRoutedRows + "1.0/24", fakes::MmdbWriter::country("fr"));
    writer.write(dir / "geo.mmdb");
    geo = *services::geoip::Geo::load(dir / "geo.mmdb");
  }
  // No country means either that the row is not in the list or that it has no answer yet;
  // countries are stored by row position.
  std::optional<std::string> country(ServerListState& list, const std::string& id) {
    auto at = list.list().position_of(id);
    return at ? list.list().countries()[*at] : std::nullopt;
  }
  std::shared_ptr<services::geoip::Geo> geo;
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
};

TEST_F(Locate, CountriesArriveAndACountryFilterFollows) {
  auto list = ServerListState::remote(persist::layout::SourceTab::Masters, source, env(), "");
  Locator::attach(*list, geo);
  // The filter is set while the list is still empty, so rows can only become visible through
  // countries that arrive afterwards.
  auto filter = list->list().filter();
  filter.country = "fr";
  list->list().set_filter(filter);
  ListFetch::of(*list).fetch(false);
  ASSERT_TRUE(source->started());
  // The block's .0.x are German, .1.x French.
  source->send(replace(routed(248, 4)));
  const std::string french = routed(250, 1)[0].id;
  ASSERT_TRUE(pump_until([&] { return country(*list, french) == "fr"; }));
  EXPECT_EQ(country(*list, routed(248, 1)[0].id), "de");
  // Rows 248 and 249 are in the first block, 250 and 251 in the second: two pass the filter, yet
  // all four were looked up, hidden ones included.
  EXPECT_EQ(list->list().visible().size(), 2u);
  EXPECT_EQ(Locator::find(*list)->located_ids().size(), 4u);
}

TEST_F(Locate, ARowThatLeavesAndComesBackIsLookedUpAgain) {
  auto list = ServerListState::remote(persist::layout::SourceTab::Masters, source, env(), "");
  Locator::attach(*list, geo);
  ListFetch::of(*list).fetch(false);
  ASSERT_TRUE(source->started());
  const std::string id = routed(0, 1)[0].id;
  source->send(replace(routed(0, 2)));
  ASSERT_TRUE(pump_until([&] { return country(*list, id) == "de"; }));
  // Only row 1 remains. Row 0 must also leave the located ids, or its return would count as
  // already looked up and it would stay without a country.
  source->send(replace(routed(1, 1)));
  ASSERT_TRUE(pump_until([&] { return !list->list().position_of(id); }));
  EXPECT_FALSE(Locator::find(*list)->located_ids().contains(id));
  source->send(replace(routed(0, 2)));
  ASSERT_TRUE(pump_until([&] { return country(*list, id) == "de"; }));
}

TEST_F(Locate, WithoutDatabaseRowsAreLookedUpOnce) {
  auto list = ServerListState::remote(persist::layout::SourceTab::Masters, source, env(false), "");
  auto& locator = Locator::attach(*list, nullptr);
  list->list().replace(entries(0, 3), *list->env().lookup);
  list->notify();
  // Checked without pumping: ids are recorded when the rows are handed over, not when answers
  // arrive.
  EXPECT_EQ(locator.located_ids().size(), 3u);
  ASSERT_TRUE(pump_until([&] { return list->list().countries().size() == 3u; }));
  // Leaves time for any late answer to change the rows; they must still have no country and still
  // count as located.
  pump_for(std::chrono::milliseconds(50));
  for (const auto& c : list->list().countries()) EXPECT_FALSE(c);
  EXPECT_EQ(locator.located_ids().size(), 3u);
}

}  // namespace

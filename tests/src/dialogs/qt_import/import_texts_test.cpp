/*
 * Checks the import plan and the wording of both import dialogs by calling their functions
 * directly, without opening a window. The plan test passes servers and favourites in and looks at
 * which become updates and which become new entries. The text tests fill in counters by hand and
 * compare whole sentences, covering singular and plural, digit grouping, rounding and the parts
 * left out when a counter is zero.
 */
#include <gtest/gtest.h>

#include "dialogs/qt_history/texts.h"
#include "dialogs/qt_import/plan.h"

namespace {

namespace qt = qlm_core::history::qt;
using namespace dialogs;

// Servers are matched by address, without regard to letter case or engine, and demo rows are
// passed over. A match can become an update; the rest become new entries.
TEST(QtImportPlan, FillsOnlyEmptyDetailsAndAddsTheRest) {
  auto favourite = model::server::Entry::make("192.0.2.4:27015", qlm_core::a2s::Engine::Source);
  favourite.alias = "A";
  auto demo = model::server::Entry::make("192.0.2.5:27015", qlm_core::a2s::Engine::Source);
  demo.demo = true;
  const std::vector<qt_settings::QtServer> servers{
      {"192.0.2.4:27015", "B", "N", std::nullopt},
      {"192.0.2.5:27015", std::nullopt, std::nullopt, std::nullopt},  // only a demo row has it
      {"EXAMPLE.test:27015", std::nullopt, std::nullopt, "g"},
      {"example.test:27015", std::nullopt, std::nullopt, std::nullopt},  // twice, up to case
  };
  auto plan = qt_import::plan_import(servers, false, {favourite, demo});
  // Just the first server matches a real favourite. Its alias "A" wins over the imported "B",
  // while the missing notes are taken from the import.
  ASSERT_EQ(plan.updates.size(), 1u);
  EXPECT_EQ(plan.updates[0].id, favourite.id);
  EXPECT_EQ(plan.updates[0].alias, "A");
  EXPECT_EQ(plan.updates[0].notes, "N");
  // Three servers remain, but the last two differ only in letter case and become one. The first of
  // them counts, which is why the group "g" is kept.
  ASSERT_EQ(plan.new_entries.size(), 2u);
  EXPECT_EQ(plan.new_entries[0].id, "goldsrc:192.0.2.5:27015");
  EXPECT_EQ(plan.new_entries[1].id, "goldsrc:example.test:27015");
  EXPECT_EQ(plan.new_entries[1].group, "g");
  EXPECT_EQ(qt_import::already_in_list(servers, {favourite, demo}), 1u);
}

// Each count picks its own singular or plural, zero takes the plural, and the second half is
// dropped when no details were filled in.
TEST(QtImportTexts, Messages) {
  EXPECT_EQ(qt_import::import_message(3, 0), "Imported 3 new servers");
  EXPECT_EQ(qt_import::import_message(1, 2),
            "Imported 1 new server, filled in details on 2 existing servers");
  EXPECT_EQ(qt_import::import_message(0, 1),
            "Imported 0 new servers, filled in details on 1 existing server");
  EXPECT_EQ(qt_import::import_message(1234, 0), "Imported 1,234 new servers");
}

TEST(QtHistoryTexts, ScanProgressAndResults) {
  qt::Scan scan;
  scan.latency_rows = 1204331;
  scan.player_rows = 250112;
  scan.map_rows = 1;
  scan.servers = 37;
  scan.bytes = 312000000;
  // The date format is passed in, so plain numbers can stand in for dates and the result depends
  // on no locale or time zone.
  auto date = [](std::int64_t t) { return std::to_string(t); };
  EXPECT_EQ(qt_history::scan_summary(scan, date),
            "Found about 1,204,331 ping samples, 250,112 player counts and 1 map change for about "
            "37 servers (312 MB).");
  // With both ends set, the sentence gains a date range. Sizes use decimal units: 2,345,678,901
  // bytes become 2.3 GB, and 0 bytes are still shown as 1 MB.
  scan.first = 1;
  scan.last = 2;
  scan.bytes = 2345678901;
  EXPECT_TRUE(qt_history::scan_summary(scan, date).ends_with("servers, 1 \u2013 2 (2.3 GB)."));
  scan.bytes = 0;
  EXPECT_TRUE(qt_history::scan_summary(scan, date).ends_with("(1 MB)."));

  EXPECT_EQ(qt_history::progress_text(std::nullopt, false).first, "Starting\u2026");
  // 120,000 of 1,500,000 rows is 0.08, returned as the bar's fraction and also written into the
  // text as 8%.
  auto p = qt_history::progress_text(qt::ImportProgress{120000, 1500000, qt::Kind::Players}, false);
  EXPECT_EQ(p.first, "Reading player counts\u2026 120,000 of about 1,500,000 rows (8%)");
  EXPECT_FLOAT_EQ(p.second, 0.08f);
  EXPECT_EQ(qt_history::progress_text(std::nullopt, true).first,
            "Stopping after the current chunk\u2026");

  qt::ImportStats s;
  s.samples = 1234;
  s.map_changes = 56;
  s.servers = 7;
  s.seconds = 3.2;
  EXPECT_EQ(qt_history::result_summary(s),
            "Imported 1,234 samples and 56 map changes for 7 servers in 3.2 s.");
  EXPECT_EQ(qt_history::result_detail(s), "");
  // Every counter that isn't zero adds a clause, joined by semicolons; with all four at zero the
  // detail was empty just above.
  s.timeouts = 12;
  s.repeated_maps = 3;
  s.already = 1000;
  s.skipped = 1;
  EXPECT_EQ(
      qt_history::result_detail(s),
      "12 timed-out pings (2000 ms in the old app) not counted as latency; 3 repeated maps "
      "dropped; 1,000 rows already imported earlier; 1 row skipped (invalid or older than 400 "
      "days).");
  qt::ImportStats none;
  none.already = 5;
  EXPECT_EQ(qt_history::result_summary(none),
            "Nothing new: everything in this file was imported before.");
  // Being stopped takes precedence: the 5 rows already imported are still set, yet the text no
  // longer says that nothing is new.
  none.stopped = true;
  none.read = 20000;
  EXPECT_EQ(qt_history::result_summary(none),
            "Stopped after 20,000 rows: 0 samples and 0 map changes imported. Import again to "
            "continue where it stopped.");
}

}  // namespace

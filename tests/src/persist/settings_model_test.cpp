/*
 * Checks the NUMBERS and TOGGLES tables, whose rows tie a key to one field of Settings through get
 * and set. Number rows also carry a range, a unit and presets, and turn values into text and typed
 * text into values. The tests go from the contents of the tables, through the accessors, to the
 * texts shown to and typed by the user. Keys, defaults and ranges are spelled out again here, so a
 * change to a row must be made in both places.
 */
#include <gtest/gtest.h>

#include "core/master/url.h"
#include "persist/settings/settings.h"
#include "services/update/policy.h"

namespace {

using namespace persist::settings;

// Finds a row by key with a linear search. An unknown key marks the test as failed but still
// returns the first row, so the caller has a valid reference and the test runs on.
const NumberSpec& number(std::string_view key) {
  for (const auto& row : NUMBERS) {
    if (row.key == key) return row;
  }
  ADD_FAILURE() << "no row " << key;
  return NUMBERS[0];
}

TEST(SettingsModel, DefaultsMatchTheTables) {
  const Settings d;
  struct Row {
    const char* key;
    std::uint32_t def, min, max;
  };
  // Compared with NUMBERS index by index, so the order is part of the check. The default of port,
  // 0, lies outside its range of 1024 to 65535; it is a special value with a text of its own.
  const Row rows[] = {
      {"refreshIntervalSec", 30, 2, 600},
      {"concurrency", 64, 1, 256},
      {"perIpLimit", 8, 1, 32},
      {"backgroundRefreshIntervalSec", 60, 15, 600},
      {"remoteConcurrency", 64, 1, 256},
      {"queryTimeoutMs", 2000, 200, 10000},
      {"queryRetries", 1, 0, 5},
      {"batchMs", 250, 100, 2000},
      {"detailsIntervalSec", 5, 2, 600},
      {"detailsTimeoutMs", 4000, 200, 10000},
      {"tracerouteRounds", 30, 5, 100},
      {"tracerouteMaxHops", 30, 10, 64},
      {"rconStatusIntervalSec", 15, 5, 600},
      {"rconBotsFreshSec", 120, 15, 3600},
      {"rconTimeoutMs", 5000, 1000, 30000},
      {"consoleLines", 5000, 100, 100000},
      {"port", 0, 1024, 65535},
      {"logLines", 5000, 100, 100000},
      {"steamListLimit", 10000, 100, 10000},
      {"steamListTimeoutSec", 30, 5, 60},
      {"steamPingConcurrency", 96, 1, 256},
      {"steamPingTimeoutMs", 1500, 200, 10000},
      {"viewedAfterSec", 3, 1, 60},
  };
  // Stops the test here if a row was added or removed, since the loop below would otherwise index
  // past the shorter table.
  ASSERT_EQ(std::size(rows), NUMBERS.size());
  for (std::size_t i = 0; i < NUMBERS.size(); ++i) {
    EXPECT_EQ(NUMBERS[i].key, rows[i].key);
    EXPECT_EQ(NUMBERS[i].get(d), rows[i].def) << rows[i].key;
    EXPECT_EQ(NUMBERS[i].min, rows[i].min) << rows[i].key;
    EXPECT_EQ(NUMBERS[i].max, rows[i].max) << rows[i].key;
    // port alone is marked as stored elsewhere, and it alone has a text for zero.
    EXPECT_EQ(NUMBERS[i].stored_elsewhere, NUMBERS[i].key == "port");
    EXPECT_EQ(NUMBERS[i].zero_text.has_value(), NUMBERS[i].key == "port");
    EXPECT_FALSE(NUMBERS[i].label.empty());
    EXPECT_FALSE(NUMBERS[i].help.empty());
  }
  // Also in table order. upnp is the one toggle stored elsewhere.
  const std::pair<const char*, bool> toggles[] = {
      {"autoRefresh", true},  {"backgroundSlowdown", true}, {"upnp", false},
      {"updateCheck", true},  {"updateAutoDownload", true}, {"updateInstallOnQuit", false},
      {"historyRecord", true}};
  ASSERT_EQ(std::size(toggles), TOGGLES.size());
  for (std::size_t i = 0; i < TOGGLES.size(); ++i) {
    EXPECT_EQ(TOGGLES[i].key, toggles[i].first);
    EXPECT_EQ(TOGGLES[i].get(d), toggles[i].second) << toggles[i].first;
    EXPECT_EQ(TOGGLES[i].stored_elsewhere, TOGGLES[i].key == "upnp");
  }
  EXPECT_EQ(number("port").zero_text, "random port");
  EXPECT_EQ(number("tracerouteRounds").presets.size(), 5u);
  EXPECT_EQ(number("tracerouteMaxHops").presets.back(), 64u);
  EXPECT_EQ(number("refreshIntervalSec").presets.front(), 15u);
  EXPECT_EQ(number("viewedAfterSec").section, Section::History);
  EXPECT_EQ(section_title(Section::Rcon), "RCON");
}

TEST(SettingsModel, EachRowReachesItsOwnField) {
  // Setting a row to a distinct value changes exactly that row and no other.
  for (std::size_t i = 0; i < NUMBERS.size(); ++i) {
    Settings s;
    // 777777 is above every maximum and equals no default, so finding it in a row proves that this
    // call wrote it. It also shows that set stores the value without holding it to the range.
    NUMBERS[i].set(s, 777777);
    for (std::size_t j = 0; j < NUMBERS.size(); ++j) {
      EXPECT_EQ(NUMBERS[j].get(s) == 777777, i == j) << NUMBERS[i].key << " " << NUMBERS[j].key;
    }
  }
  for (std::size_t i = 0; i < TOGGLES.size(); ++i) {
    Settings s;
    // A boolean has no distinct value to plant, so the toggle is flipped and each row is then
    // compared with a fresh default record.
    TOGGLES[i].set(s, !TOGGLES[i].get(s));
    for (std::size_t j = 0; j < TOGGLES.size(); ++j) {
      EXPECT_EQ(TOGGLES[j].get(s) != TOGGLES[j].get(Settings{}), i == j) << TOGGLES[i].key;
    }
  }
}

TEST(SettingsModel, NumberRangeAndValueTexts) {
  EXPECT_EQ(number_text(0), "0");
  EXPECT_EQ(number_text(999), "999");
  EXPECT_EQ(number_text(1000), "1,000");
  EXPECT_EQ(number_text(65535), "65,535");
  EXPECT_EQ(number_text(100000), "100,000");
  // The largest 32-bit value, which needs three separators.
  EXPECT_EQ(number_text(4294967295u), "4,294,967,295");

  // The unit follows the upper bound only. A row with a text for zero gets "0 or" in front of its
  // range, as port does.
  const std::pair<const char*, const char*> ranges[] = {
      {"refreshIntervalSec", "2–600 s"},  {"queryTimeoutMs", "200–10,000 ms"},
      {"queryRetries", "0–5 retries"},    {"steamListLimit", "100–10,000 servers"},
      {"rconBotsFreshSec", "15–3,600 s"}, {"port", "0 or 1,024–65,535"}};
  for (auto [key, text] : ranges) EXPECT_EQ(number(key).range_text(), text) << key;

  struct Value {
    const char* key;
    std::uint32_t v;
    const char* text;
  };
  // A count of 1 takes the singular, while s and ms never change. value_text does not check the
  // range: one hop is below the minimum of 10 and is still written out.
  const Value values[] = {{"queryRetries", 1, "1 retry"},
                          {"queryRetries", 2, "2 retries"},
                          {"concurrency", 1, "1 server"},
                          {"tracerouteMaxHops", 1, "1 hop"},
                          {"queryTimeoutMs", 2000, "2,000 ms"},
                          {"refreshIntervalSec", 1, "1 s"},
                          {"queryTimeoutMs", 1, "1 ms"},
                          {"port", 0, "0 (random port)"},
                          {"port", 27015, "27,015"},
                          {"consoleLines", 5000, "5,000 lines"}};
  for (const auto& c : values) EXPECT_EQ(number(c.key).value_text(c.v), c.text) << c.key;
}

TEST(SettingsModel, ParsesTheUsersText) {
  struct Case {
    const char* key;
    const char* text;
    // parse gives either the number or the message to show, and the variant holds whichever is
    // expected.
    std::variant<std::uint32_t, std::string> out;
  };
  const std::string timeout_range = "200–10,000 ms";
  // Two messages are told apart. Text that is not plain digits, or a number too big for 32 bits,
  // asks for a whole number; a number that was read but not allowed is out of range. So 4294967296
  // gets the first message and 4294967295 the second. Spaces, commas, underscores and the no-break
  // space may separate digits, but a sign or a decimal point may not appear.
  const Case cases[] = {
      {"queryTimeoutMs", "2,000 ms", 2000u},
      {"queryTimeoutMs", "  2 000ms ", 2000u},
      {"queryTimeoutMs",
       "1\xC2\xA0"
       "000",
       1000u},  // no-break space
      {"queryTimeoutMs", "1_000", 1000u},
      {"refreshIntervalSec", "30s", 30u},
      {"refreshIntervalSec", "700", "Out of range: 2–600 s"},
      {"concurrency", "1 server", "Enter a whole number, 1–256 servers"},
      {"concurrency", "64 servers", 64u},
      {"port", "0", 0u},
      {"port", "80", "Out of range: 0 or 1,024–65,535"},
      {"port", "27015", 27015u},
      {"queryRetries", "0", 0u},
      {"tracerouteRounds", "0", "Out of range: 5–100 rounds"},
      {"queryTimeoutMs", "", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "ms", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "+5", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "-5", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "2.5", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "4294967296", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "99999999999999999999", "Enter a whole number, " + timeout_range},
      {"queryTimeoutMs", "4294967295", "Out of range: " + timeout_range},
      {"queryTimeoutMs", "２０００", "Enter a whole number, " + timeout_range},  // not ASCII
  };
  for (const Case& c : cases)
    EXPECT_EQ(number(c.key).parse(c.text), c.out) << c.key << " " << c.text;
}

TEST(SettingsModel, UpdateCheckHelpNamesTheManifestHost) {
  // The host the updater reads from when no other address is given, whatever the build set.
  const auto manifest = qlm_core::master::parse_url(services::update::kDefaultManifestUrl);
  ASSERT_TRUE(manifest);
  // Index 3 is updateCheck in the table order checked above, so this number must follow if the
  // toggles are reordered.
  EXPECT_EQ(TOGGLES[3].help, "Reads the version number from " + manifest->host +
                                 " and shows a notice in the status bar.");
}

}  // namespace

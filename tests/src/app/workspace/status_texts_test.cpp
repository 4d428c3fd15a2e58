/*
 * Checks the status bar's wording and the split-ratio clamp by calling plain functions, with no
 * window or event loop. The first two tests change one input struct step by step, so later
 * expectations rest on values set earlier.
 */
#include "app/status_texts.h"

#include <gtest/gtest.h>

#include "app/layout_saver.h"
#include "keys/shortcuts.h"

namespace {

using namespace std::chrono_literals;

TEST(StatusTexts, SelectionShowsFromTwoRows) {
  app::StatusInputs in;
  in.online = 12;
  in.offline = 3;
  in.players = 140;
  in.max_players = 300;
  in.selected = 1;
  EXPECT_EQ(app::counts_text(in), "12 Online, 3 Offline, 140/300 Players");
  // One selected row gives no value at all, not an empty string.
  EXPECT_FALSE(app::selection_text(in));
  in.selected = 4;
  EXPECT_EQ(app::selection_text(in), "4 selected");
  in.notice = "Steam key missing";
  EXPECT_EQ(app::accessible_text(in),
            "12 Online, 3 Offline, 140/300 Players. 4 selected. Steam key missing");
}

TEST(StatusTexts, ItemsJoinDemoCountAndRefreshTexts) {
  app::StatusInputs in;
  EXPECT_EQ(app::items_text(in), "");
  in.demo = 5;
  EXPECT_EQ(app::items_text(in), "5 demo");
  in.refresh = {"refreshing…"};
  EXPECT_EQ(app::items_text(in), "5 demo  ·  refreshing…");
  // A zero count drops its part and the separator with it.
  in.demo = 0;
  in.refresh = {"updated 3 min ago", "Ctrl+R refreshes"};
  EXPECT_EQ(app::items_text(in), "updated 3 min ago  ·  Ctrl+R refreshes");
}

TEST(StatusTexts, RefreshStatusFollowsRoundAndAutoRefresh) {
  const auto now = std::chrono::system_clock::now();
  const std::string hint = *keys::shortcut_label("Refresh all servers") + " refreshes";
  struct Case {
    bool running;
    bool has_last;
    bool remote;
    std::optional<bool> automatic;
    std::vector<std::string> want;  // "" stands for the clock text
  };
  // A running round hides the last refresh time. Otherwise a remote list, or automatic refresh set
  // to false, gives the age and the hint; an unset `automatic` gives the clock text, as true does.
  const std::vector<Case> cases = {
      {true, true, false, true, {"refreshing…"}},
      {false, false, false, true, {}},
      {false, true, false, false, {"updated 3 min ago", hint}},
      {false, true, true, true, {"updated 3 min ago", hint}},
      {false, true, false, std::nullopt, {""}},
      {false, true, false, true, {""}},
  };
  for (const auto& c : cases) {
    app::RefreshInputs in;
    in.round_running = c.running;
    if (c.has_last) in.last_refresh = now - 3min;
    in.remote = c.remote;
    in.auto_refresh = c.automatic;
    in.now = now;
    auto texts = app::refresh_status(in);
    // Stops here on a mismatch, since the loop indexes `want` by the position in `texts`.
    ASSERT_EQ(texts.size(), c.want.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (c.want[i].empty()) {
        // The clock time varies with the run, so only its shape is checked; the colon tells it
        // from "updated 3 min ago".
        EXPECT_TRUE(texts[i].starts_with("updated ") && texts[i].find(':') != std::string::npos)
            << texts[i];
      } else {
        EXPECT_EQ(texts[i], c.want[i]);
      }
    }
  }
}

TEST(LayoutRatio, ClampsIntoRangeAndReplacesNonFinite) {
  EXPECT_FLOAT_EQ(app::clamp_ratio(1.5f), 0.88f);
  EXPECT_FLOAT_EQ(app::clamp_ratio(-3.f), 0.12f);
  EXPECT_FLOAT_EQ(app::clamp_ratio(0.3f), 0.3f);
  // NaN fails every ordered comparison, so bounds alone can't catch it. Infinity also goes to the
  // middle, not to 0.88 as 1.5 does.
  EXPECT_FLOAT_EQ(app::clamp_ratio(std::numeric_limits<float>::quiet_NaN()), 0.5f);
  EXPECT_FLOAT_EQ(app::clamp_ratio(std::numeric_limits<float>::infinity()), 0.5f);
}

}  // namespace

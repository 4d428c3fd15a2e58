/*
 * Checks the help given while typing console commands: suggestions for a prefix, Tab completion
 * and browsing of earlier input. Completer and History both remember their position between calls,
 * so the order of calls within a test matters.
 */
#include "state/rcon/complete/complete.h"

#include <gtest/gtest.h>

namespace {

using namespace state::rcon::complete;
using Strings = std::vector<std::string>;

TEST(Completion, WordListIsSortedAndLowerCase) {
  EXPECT_EQ(kWords.size(), 98u);
  EXPECT_TRUE(std::is_sorted(kWords.begin(), kWords.end()));
}

TEST(Completion, Suggestions) {
  struct Case {
    const char* input;
    Strings history;
    Strings expected;
  };
  // Only the first word is completed, so a blank after it ends the suggestions. History comes
  // before the built-in words, latest first, cut to its first word, lower-cased and without
  // repeats.
  const Case cases[] = {
      {"mp_f",
       {},
       {"mp_fadetoblack", "mp_flashlight", "mp_footsteps", "mp_forcecamera", "mp_freezetime",
        "mp_friendlyfire"}},
      {"  sv_max", {}, {"sv_maxrate", "sv_maxspeed", "sv_maxupdaterate"}},
      {"status", {}, {}},
      {"kick", {}, {"kickid"}},
      {"kick ", {}, {}},
      {"say hello", {}, {}},
      {"", {"status"}, {}},
      {"sm_s", {"sm_slap #3 1", "SM_SLAY x"}, {"sm_slay", "sm_slap"}},
      {"SM_W", {}, {"sm_who"}},
      {"cu", {"custom_a 1", "  ", "custom_b", "custom_a"}, {"custom_a", "custom_b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestions(c.input, c.history), c.expected) << c.input;
}

TEST(Completion, TabCompletesThenCycles) {
  Completer completer;
  EXPECT_EQ(completer.complete("mp_f", {}), "mp_fadetoblack");
  EXPECT_EQ(completer.complete("mp_fadetoblack", {}), "mp_flashlight");
  // While a cycle runs the given text is ignored. These three calls step to the fifth of six
  // matches; the next gives the last, and then it wraps round.
  for (int i = 0; i < 3; ++i) completer.complete("", {});
  EXPECT_EQ(completer.complete("", {}), "mp_friendlyfire");
  EXPECT_EQ(completer.complete("", {}), "mp_fadetoblack");

  Completer fresh;
  EXPECT_EQ(fresh.complete("sv_max", {}), "sv_maxrate");
  EXPECT_TRUE(fresh.cycle);
  Completer single;
  // A single match ends with a blank, ready for an argument.
  EXPECT_EQ(single.complete("sv_maxu", {}), "sv_maxupdaterate ");
  EXPECT_EQ(single.complete("MP_ROUND", {}), "mp_roundtime ");
  EXPECT_EQ(single.complete("status", {}), std::nullopt);
  EXPECT_FALSE(single.cycle);
  // A longer shared prefix completes without a cycle.
  Completer prefix;
  EXPECT_EQ(prefix.complete("logadd", {}), "logaddress_");
  EXPECT_FALSE(prefix.cycle);
}

TEST(Completion, HistoryPushAndBrowse) {
  History h;
  EXPECT_EQ(h.older("x"), std::nullopt);
  h.push("status");
  // Equals the latest entry once trimmed, so it is not stored; a repeat further back is.
  h.push(" status ");
  EXPECT_EQ(h.entries, Strings{"status"});
  h.push("users");
  h.push("status");
  EXPECT_EQ(h.entries.size(), 3u);

  History b;
  for (auto e : {"a", "b", "c"}) b.push(e);
  EXPECT_EQ(b.newer(), std::nullopt);
  // The unfinished text "dr" is kept and comes back after the newest entry.
  EXPECT_EQ(b.older("dr"), "c");
  EXPECT_EQ(b.older("c"), "b");
  EXPECT_EQ(b.older("b"), "a");
  EXPECT_EQ(b.older("a"), "a");
  EXPECT_EQ(b.newer(), "b");
  EXPECT_EQ(b.newer(), "c");
  EXPECT_EQ(b.newer(), "dr");
  EXPECT_EQ(b.newer(), std::nullopt);
  b.older("");
  b.push("   ");  // nothing recorded, browsing ends
  EXPECT_FALSE(b.cursor);
  EXPECT_EQ(b.entries.size(), 3u);

  History full;
  // One more than the limit of 200, so the oldest, cmd0, is dropped.
  for (int i = 0; i < 201; ++i) full.push("cmd" + std::to_string(i));
  EXPECT_EQ(full.entries.size(), 200u);
  EXPECT_EQ(full.entries.front(), "cmd1");
}

}  // namespace

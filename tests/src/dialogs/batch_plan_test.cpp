/*
 * Checks the planning behind the batch dialog without opening a window. batch_line cleans one
 * pasted line, plan_batch sorts a whole text into new entries, invalid lines and a count of those
 * already known, and batch_message words the three counts for the status line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/batch_add/plan.h"

namespace {

using dialogs::batch_add::batch_line;
using dialogs::batch_add::batch_message;
using dialogs::batch_add::plan_batch;
using qlm_core::a2s::Engine;

// Keeps the plan's order, so comparing the result checks the order as well as the addresses.
std::vector<std::string> addresses(const dialogs::batch_add::BatchPlan& plan) {
  std::vector<std::string> out;
  for (const auto& e : plan.entries) out.push_back(e.address);
  return out;
}

TEST(BatchLine, StripsLinksCommandsAndSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"steam://connect/192.0.2.7:27016/", "192.0.2.7:27016"},
      {"  STEAM://CONNECT/192.0.2.7:27016//  ", "192.0.2.7:27016"},
      {"connect 192.0.2.8:27017", "192.0.2.8:27017"},
      {"CoNnEcT\t192.0.2.8:27017", "192.0.2.8:27017"},
      {"connect    192.0.2.8:27017", "192.0.2.8:27017"},
      {"connect192.0.2.8", "connect192.0.2.8"},
      {"steam://connect/connect 192.0.2.9", "192.0.2.9"},
      {"connect ", "connect"},
      {"connect  ", "connect"},
      {"steam://connect/", ""},
      {"", ""},
      {"\xe2\x80\x83host.example\xc2\xa0", "host.example"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(batch_line(in), out) << in;
}

TEST(BatchMessage, ListsOnlyTheCountsThatAreNotZero) {
  // The added count stays even at 0, unlike the other two.
  EXPECT_EQ(batch_message(0, 0, 0), "Added 0");
  EXPECT_EQ(batch_message(2, 1, 0), "Added 2 \u00b7 1 already in the list");
  EXPECT_EQ(batch_message(1, 0, 1), "Added 1 \u00b7 1 invalid (left in the box)");
  EXPECT_EQ(batch_message(1200, 3, 4),
            "Added 1200 \u00b7 3 already in the list \u00b7 4 invalid (left in the box)");
}

TEST(PlanBatch, SkipsCommentsKeepsInvalidLinesAndCountsRepeats) {
  const std::string text =
      "# a comment\n"
      "   # indented comment\n"
      "// slashes\n"
      "\n"
      "steam://connect/192.0.2.7:27016/\n"
      "connect 192.0.2.8:27017\n"
      "Host.Example\n"
      "host.example:27015\n"
      "  bad address  \n"
      "192.0.2.10:0\n"
      ".leading.dot\n"
      "192.0.2.1\n";
  // Of the twelve lines, four are comments or blank, three become entries, three are invalid and
  // two are already known.
  const auto plan = plan_batch(text, Engine::Source, "  Clan  ", {"192.0.2.1:27015"});
  EXPECT_EQ(addresses(plan),
            (std::vector<std::string>{"192.0.2.7:27016", "192.0.2.8:27017", "host.example:27015"}));
  EXPECT_EQ(plan.invalid,
            (std::vector<std::string>{"bad address", "192.0.2.10:0", ".leading.dot"}));
  EXPECT_EQ(plan.already, 2u);
  for (const auto& e : plan.entries) {
    EXPECT_EQ(e.engine, Engine::Source);
    EXPECT_EQ(e.id, "source:" + e.address);
    EXPECT_EQ(e.group, std::optional<std::string>("Clan"));
    EXPECT_FALSE(e.alias || e.notes || e.demo);
  }
}

TEST(PlanBatch, CrLfEndsGiveTheSameResultAsLf) {
  // The empty line matters: with CRLF it holds a lone carriage return, which must count as blank,
  // not as an invalid address.
  const std::string lf = "192.0.2.1\n\nbad one\n192.0.2.2:1\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto a = plan_batch(lf, Engine::GoldSrc, "", {});
  const auto b = plan_batch(crlf, Engine::GoldSrc, "", {});
  EXPECT_EQ(addresses(a), addresses(b));
  EXPECT_EQ(a.invalid, b.invalid);
  EXPECT_EQ(a.already, b.already);
  EXPECT_EQ(a.entries.front().id, "goldsrc:192.0.2.1:27015");
  // An empty group leaves the field unset instead of storing an empty string.
  EXPECT_FALSE(a.entries.front().group);
}

TEST(PlanBatch, KnownAddressesCompareWithoutLetterCase) {
  const auto plan =
      plan_batch("HOST.example:1\nhost.EXAMPLE:1", Engine::GoldSrc, "", {"Other.Example:2"});
  EXPECT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.already, 1u);
  // Here the capitals are on the known side, so lowering only the pasted address would not be
  // enough.
  EXPECT_EQ(plan_batch("other.example:2", Engine::GoldSrc, "", {"Other.Example:2"}).already, 1u);
}

}  // namespace

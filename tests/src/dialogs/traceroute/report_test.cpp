#include <gtest/gtest.h>

#include "dialogs/traceroute/hop_row.h"
#include "dialogs/traceroute/report.h"
#include "dialogs/traceroute/traceroute_dialog.h"

namespace {

using namespace dialogs::traceroute;
using TraceRun = dialogs::traceroute::Run;
using asio::ip::make_address;
namespace c = colours;

// A nullopt address stands for a router that never identified itself. The deviation is left unset,
// so it shows as a dash unless a test fills it in.
HopRow hop(std::uint8_t ttl, std::optional<const char*> addr, std::uint64_t sent,
           std::uint64_t received, std::optional<double> avg = 10) {
  HopRow r;
  r.stats.ttl = ttl;
  if (addr) r.stats.addr = make_address(*addr);
  r.stats.sent = sent;
  r.stats.received = received;
  // All four times take the same value, so one argument predicts every time column. Without a
  // reply they stay unset, which is what the dashes in the report depend on.
  if (received) {
    r.stats.last = r.stats.best = r.stats.worst = r.stats.avg = avg;
  }
  return r;
}

// Leaves the round count at the run's default, which ColumnsExactly expects to print as 30.
// Passing nullopt for the address gives a run whose lookup yielded nothing, and that can never
// count as reached.
TraceRun done(std::vector<HopRow> hops, std::optional<const char*> resolved = "198.18.3.2") {
  TraceRun run;
  run.address = "game.example:27015";
  run.name = "Server";
  run.phase = Phase{Phase::Kind::Done, {}};
  run.hops = std::move(hops);
  if (resolved) run.resolved = make_address(*resolved);
  run.basic = false;
  return run;
}

// Starts every verdict for a server that wasn't reached. It is a plain pointer, so the cases wrap
// it in std::string before appending the sentence about the last hop that answered.
const char* kNoAnswer =
    "The server didn't answer. Many game servers ignore these probes, so look for where the "
    "times jump or the answers stop.";

// The percentage is the target's own loss: 4 sent and 3 received gives 25%, although hop 2 before
// it lost half. The starting hop is where the unbroken run of loss up to the target begins, and it
// is left out when that is the first row. Loss that stops before the target is blamed on the
// routers and stays green.
TEST(Verdict, EveryCase) {
  const auto ok = [](std::uint8_t t) { return hop(t, "198.18.1.1", 10, 10); };
  const auto lossy = [](std::uint8_t t) { return hop(t, "198.18.1.1", 10, 5); };
  // Hops are counted by rows but named by TTL: the case with rows 3, 5, 7 and 9 says "in 4 hops"
  // and still names hops 3, 5 and 7.
  struct Case {
    const char* what;
    TraceRun run;
    Status want;
  } cases[] = {
      {"no rows", done({}), {kNoAnswer, c::kAmber}},
      {"nothing resolved",
       done({ok(1)}, std::nullopt),
       {std::string(kNoAnswer) + " The last hop that answered is 1.", c::kAmber}},
      {"last row another address",
       done({ok(1), hop(2, "198.18.2.2", 10, 10), hop(3, std::nullopt, 10, 0)}),
       {std::string(kNoAnswer) + " The last hop that answered is 2.", c::kAmber}},
      {"no row answered", done({hop(1, std::nullopt, 3, 0)}), {kNoAnswer, c::kAmber}},
      {"loss at the target",
       done({ok(1), ok(2), ok(3), ok(4), ok(5), hop(6, "198.18.3.2", 10, 8)}),
       {"Reached the server in 6 hops, with 20% loss all the way to it, starting at hop 6. "
        "That loss is real: players will feel it.",
        c::kRed}},
      {"loss everywhere",
       done({lossy(1), hop(2, "198.18.3.2", 10, 5)}),
       {"Reached the server in 2 hops, with 50% loss all the way to it. That loss is real: "
        "players will feel it.",
        c::kRed}},
      {"loss from hop 2",
       done({ok(1), lossy(2), hop(3, "198.18.3.2", 4, 3)}),
       {"Reached the server in 3 hops, with 25% loss all the way to it, starting at hop 2. "
        "That loss is real: players will feel it.",
        c::kRed}},
      {"clean",
       done({ok(1), ok(2), hop(3, "198.18.3.2", 10, 10)}),
       {"Reached the server in 3 hops, no loss.", c::kGreen}},
      {"one lossy router",
       done({ok(1), lossy(2), hop(3, "198.18.3.2", 10, 10)}),
       {"Reached the server in 3 hops, no loss at the server. The loss at hop 2 doesn't carry "
        "on, so that router only limits its replies: not a problem.",
        c::kGreen}},
      {"two lossy routers",
       done({ok(1), ok(2), lossy(3), ok(4), ok(5), ok(6), lossy(7), hop(8, "198.18.3.2", 10, 10)}),
       {"Reached the server in 8 hops, no loss at the server. The loss at hops 3 and 7 doesn't "
        "carry on, so those routers only limit their replies: not a problem.",
        c::kGreen}},
      {"three lossy routers",
       done({lossy(3), lossy(5), lossy(7), hop(9, "198.18.3.2", 10, 10)}),
       {"Reached the server in 4 hops, no loss at the server. The loss at hops 3, 5 and 7 "
        "doesn't carry on, so those routers only limit their replies: not a problem.",
        c::kGreen}},
      {"one hop",
       done({hop(1, "198.18.3.2", 10, 10)}),
       {"Reached the server in 1 hop, no loss.", c::kGreen}},
      {"one hop with loss",
       done({hop(1, "198.18.3.2", 10, 5)}),
       {"Reached the server in 1 hop, with 50% loss all the way to it. That loss is real: "
        "players will feel it.",
        c::kRed}},
      {"a lossy row without address is not named",
       done({hop(1, std::nullopt, 10, 0), hop(2, "198.18.3.2", 10, 10)}),
       {"Reached the server in 2 hops, no loss.", c::kGreen}},
  };
  // The label goes into the failure message, because all cases fail on this same line.
  for (const auto& k : cases) EXPECT_EQ(status_text(k.run), k.want) << k.what;
}

// While basic is unset the method isn't known yet, so the text is a bare "Tracing…". A basic run
// counts its rows, the other kind counts rounds, and round 0 already reads "Round 1". A failure
// shows its own message whatever the counters say.
TEST(Status, WhileRunning) {
  TraceRun run;
  run.address = "game.example:27015";
  run.rounds = 30;
  run.max_hops = 30;
  struct Case {
    Phase phase;
    std::optional<bool> basic;
    std::size_t rows;
    std::uint64_t round;
    Status want;
  } cases[] = {
      {Phase{}, std::nullopt, 0, 0, {"Looking up game.example:27015\u2026", c::kNeutral}},
      {Phase{Phase::Kind::Tracing, {}}, std::nullopt, 0, 0, {"Tracing\u2026", c::kNeutral}},
      {Phase{Phase::Kind::Tracing, {}},
       true,
       2,
       0,
       {"Tracing\u2026 2 of up to 30 hops", c::kNeutral}},
      {Phase{Phase::Kind::Tracing, {}}, false, 0, 0, {"Round 1 of 30\u2026", c::kNeutral}},
      {Phase{Phase::Kind::Tracing, {}}, false, 3, 7, {"Round 7 of 30\u2026", c::kNeutral}},
      {Phase::failed("boom"), false, 3, 7, {"boom", c::kRed}},
  };
  // One run serves all cases, so each field that varies is overwritten on every turn; otherwise a
  // case would inherit the previous one's state.
  for (const auto& k : cases) {
    run.phase = k.phase;
    run.basic = k.basic;
    run.round = k.round;
    run.hops.assign(k.rows, hop(1, "198.18.1.1", 1, 1));
    EXPECT_EQ(status_text(run), k.want);
  }
}

TEST(Report, ColumnsExactly) {
  auto first = hop(1, "198.18.1.2", 10, 10, 0.25);
  first.stats.host = "r1.test";
  first.stats.asn = std::make_pair(std::string("64500"), std::string("Example"));
  first.stats.stddev = 0.05;
  auto second = hop(2, std::nullopt, 10, 0);
  auto third = hop(3, "198.18.3.2", 10, 9, 12.345);
  TraceRun run = done({first, second, third});
  const std::string want =
      "Traceroute to Server (game.example:27015, 198.18.3.2) from this computer, 30 rounds, "
      "Tarvik 9.9\n"
      "               Host                   Loss%  Snt   Last    Avg   Best   Wrst  StDev\n"
      "  1. AS64500   r1.test (198.18.1.2)    0.0%   10    0.2    0.2    0.2    0.2    0.1\n"
      "  2. AS???     ???                   100.0%   10      -      -      -      -      -\n"
      "  3. AS???     198.18.3.2             10.0%   10   12.3   12.3   12.3   12.3      -\n"
      "Reached the server in 3 hops, with 10% loss all the way to it, starting at hop 2. That "
      "loss is real: players will feel it.\n";
  EXPECT_EQ(report_text(run, "9.9"), want);

  // With no rows the host column shrinks to its heading, and with nothing resolved the brackets
  // hold the typed address alone.
  TraceRun empty = done({}, std::nullopt);
  empty.basic = true;
  EXPECT_EQ(report_text(empty, "1"),
            "Traceroute to Server (game.example:27015) from this computer, one pass, Tarvik 1\n"
            "               Host   Loss%  Snt   Last    Avg   Best   Wrst  StDev\n" +
                std::string(kNoAnswer) + "\n");
}

// The first line names the target without an empty name or an address given twice.
TEST(Report, FirstLineNamesTheTargetOnce) {
  struct Case {
    std::string name, address;
    std::optional<std::string> resolved;
    std::string want;
  } cases[] = {
      {"Server", "game.example:27015", "198.18.3.2", "Server (game.example:27015, 198.18.3.2)"},
      {"Server", "198.18.3.2:27015", "198.18.3.2", "Server (198.18.3.2:27015)"},
      {"Server", "game.example:27015", std::nullopt, "Server (game.example:27015)"},
      {"", "game.example:27015", "198.18.3.2", "game.example:27015 (198.18.3.2)"},
      {"", "198.18.3.2", "198.18.3.2", "198.18.3.2"},
      {"", "[::1]:27015", "::1", "[::1]:27015 (::1)"},
  };
  // Inside this loop c is the case and hides the namespace alias for the colours.
  for (const auto& c : cases) {
    TraceRun run = done({}, std::nullopt);
    run.name = c.name;
    run.address = c.address;
    if (c.resolved) run.resolved = make_address(*c.resolved);
    run.basic = true;
    const std::string report = report_text(run, "1");
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "Traceroute to " + c.want + " from this computer, one pass, Tarvik 1")
        << c.name << " " << c.address;
  }
}

TEST(HostText, Forms) {
  services::traceroute::HopStats h;
  EXPECT_EQ(host_text(h), "???");
  h.addr = make_address("198.18.1.2");
  EXPECT_EQ(host_text(h), "198.18.1.2");
  h.host = "r1.test";
  EXPECT_EQ(host_text(h), "r1.test (198.18.1.2)");
}

// Hop 2 has no address, hop 3 sent nothing and hop 4 lost nothing, which leaves hops 1 and 5. The
// result holds TTLs as text, ready to be joined into the verdict.
TEST(LossyHops, OnlyAddressedSentAndLost) {
  EXPECT_EQ(lossy_hops({hop(1, "198.18.1.1", 10, 9), hop(2, std::nullopt, 10, 0),
                        hop(3, "198.18.1.1", 0, 0), hop(4, "198.18.1.1", 5, 5),
                        hop(5, "198.18.1.1", 5, 1)}),
            (std::vector<std::string>{"1", "5"}));
}

TEST(PrivateRanges, Table) {
  struct Case {
    const char* a;
    bool want;
  } cases[] = {{"10.1.2.3", true},     {"172.16.0.1", true},  {"172.32.0.1", false},
               {"192.168.1.1", true},  {"169.254.1.1", true}, {"100.64.0.1", true},
               {"100.128.0.1", false}, {"127.0.0.1", true},   {"198.18.0.1", false},
               {"::1", true},          {"fc00::1", true},     {"fd12::1", true},
               {"fe80::1", true},      {"2001:db8::1", false}};
  for (const auto& k : cases) EXPECT_EQ(is_private(make_address(k.a)), k.want) << k.a;
}

TEST(RowTexts, CellsAndColours) {
  TraceRun run = done({});
  // This row has the run's resolved address, so its 10% loss is red. The router below loses just
  // as much and is only amber, since loss on the way may mean nothing.
  auto target = hop(3, "198.18.3.2", 10, 9, 120);
  auto texts = row_texts(run, target);
  EXPECT_EQ(texts.stats[0], "10%");
  EXPECT_EQ(texts.colours[0], c::kRed);
  EXPECT_EQ(texts.stats[3], "120.0");
  EXPECT_EQ(texts.colours[3], c::kAmber);
  EXPECT_EQ(texts.stats[6], "\u2014");
  EXPECT_EQ(texts.name, "198.18.3.2");
  EXPECT_TRUE(texts.note.isEmpty());

  auto router = hop(1, "127.0.0.2", 10, 9, 79.9);
  texts = row_texts(run, router);
  EXPECT_EQ(texts.colours[0], c::kAmber);
  EXPECT_EQ(texts.colours[3], c::kGreen);
  EXPECT_EQ(texts.note, "private network");
  // Together with 79.9 and 120 these pin the limits for times: green below 80, amber from 80, and
  // red by 150.
  EXPECT_EQ(row_texts(run, hop(1, "127.0.0.2", 1, 1, 150)).colours[3], c::kRed);
  EXPECT_EQ(row_texts(run, hop(1, "127.0.0.2", 1, 1, 80)).colours[3], c::kAmber);

  // Nothing was sent, so there is no percentage to work out: the cell shows a dash rather than 0%
  // or 100%.
  auto silent = hop(2, std::nullopt, 0, 0);
  texts = row_texts(run, silent);
  EXPECT_EQ(texts.name, "no answer");
  EXPECT_EQ(texts.stats[0], "\u2014");
  EXPECT_EQ(texts.colours[0], c::kDim);
  EXPECT_EQ(texts.colours[3], c::kDim);

  // A host name takes over the name cell and moves the address to its own. The AS number fills the
  // note, and as_link tells the row to draw it as a link.
  auto named = hop(1, "198.18.1.2", 1, 1);
  named.stats.host = "r1.test";
  named.stats.asn = std::make_pair(std::string("64500"), std::string("X"));
  texts = row_texts(run, named);
  EXPECT_EQ(texts.name, "r1.test");
  EXPECT_EQ(texts.address, "198.18.1.2");
  EXPECT_EQ(texts.note, "AS64500");
  EXPECT_TRUE(texts.as_link);
}

// Values out of range move to the nearest limit, and only an unset one takes the default of 30.
// The hop limit of 255 is the largest TTL that fits in its 8 bits.
TEST(Clamps, Settings) {
  EXPECT_EQ(clamp_rounds(0), 1u);
  EXPECT_EQ(clamp_rounds(5000), 1000u);
  EXPECT_EQ(clamp_rounds(std::nullopt), 30u);
  EXPECT_EQ(clamp_hops(0), 1);
  EXPECT_EQ(clamp_hops(300), 255);
  EXPECT_EQ(clamp_hops(std::nullopt), 30);
  EXPECT_EQ(clamp_hops(64), 64);
}

}  // namespace

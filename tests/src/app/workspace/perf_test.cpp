/*
 * Checks the frame probe and the control-command parser on fixed input, without opening a window.
 * The probe tests follow frames and segments into JSON text, both as the string `record` returns
 * and as lines in a file beside which a `.ctl` file lies. The control tests turn text into
 * commands and follow the byte offset that a caller keeps between calls, so that later text is
 * read from where the last complete line ended. The expected strings fix key order and number
 * format exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "perf/control.h"
#include "perf/probe.h"

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PerfStats, PercentilesOfOneToTen) {
  // The input runs downwards, so the percentiles have to come from sorted values. The median of
  // ten values is expected as 6.00, one of the samples, not the interpolated 5.50.
  EXPECT_EQ(perf::stats_json({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
            R"({"n":10,"p50":6.00,"p90":10.00,"p99":10.00,"max":10.00})");
  EXPECT_EQ(perf::stats_json({}), R"({"n":0,"p50":0.00,"p90":0.00,"p99":0.00,"max":0.00})");
}

TEST(PerfProbe, RecordsBudgetMissesAndKeyOrder) {
  perf::Probe probe(perf::Clock::now(), std::nullopt);
  perf::Samples samples;
  samples.start = perf::Clock::now();
  // The first frame lasts exactly one 240 Hz period, about 4.17 ms, and is no miss. The second
  // lasts 10 ms, or 2.4 periods, and accounts for the one frame over budget and the two missed
  // vsyncs expected below.
  samples.frames = {1000.0 / 240.0, 10.0};
  samples.draws = {1, 2};
  const std::string text = probe.record("segment", std::string("a\"b"), samples);
  EXPECT_TRUE(text.starts_with(R"({"type":"segment","name":"a\"b","t":)")) << text;
  EXPECT_NE(text.find(R"("frames":2,"fps":)"), std::string::npos);
  EXPECT_NE(text.find(R"("overBudget":1,"missedVsyncs":2,"cpu":)"), std::string::npos) << text;
  const auto order = {"\"ms\"",      "\"frames\"",  "\"fps\"",        "\"interval\"",
                      "\"frameMs\"", "\"drawMs\"",  "\"overBudget\"", "\"missedVsyncs\"",
                      "\"cpu\"",     "\"rssMaxMb\""};
  std::size_t at = 0;
  for (const char* key : order) {
    // Each search starts where the previous key was found, so a key written too early is not found
    // and the test names it.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  perf::Samples empty;
  empty.start = perf::Clock::now();
  // With no frames the rate must still be a plain number, since a division by zero would put an
  // invalid value in the JSON.
  EXPECT_NE(probe.record("tick", std::nullopt, empty).find(R"("frames":0,"fps":0.0,)"),
            std::string::npos);
}

TEST(PerfProbe, WritesFirstFrameOnceAndSegments) {
  const auto file =
      std::filesystem::temp_directory_path() / ("perf-" + std::to_string(::getpid()) + ".jsonl");
  { std::ofstream(file.string() + ".ctl") << "old command\n"; }
  perf::Probe probe(perf::Clock::now(), file.string());
  // Constructing the probe empties an existing control file, so commands left by an earlier run
  // are not carried out.
  EXPECT_EQ(read_all(file.string() + ".ctl"), "");
  probe.frame_start();
  probe.frame_end();
  probe.frame_start();
  probe.frame_end();
  probe.mark("scroll");
  probe.end();
  // The second `end` finds no open segment and must write nothing; the failing third `getline`
  // below proves it.
  probe.end();
  // The file is read while the probe is still alive, so each line must reach the disk when it is
  // recorded, not when the probe is destroyed.
  const std::string text = read_all(file);
  std::istringstream lines(text);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_TRUE(first.starts_with(R"({"type":"firstFrame","sinceMainMs":)")) << first;
  EXPECT_TRUE(second.starts_with(R"({"type":"segment","name":"scroll",)")) << second;
  EXPECT_FALSE(std::getline(lines, third));
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".ctl");
}

TEST(PerfProbe, OffWithoutAFile) {
  perf::Probe probe(perf::Clock::now(), std::nullopt);
  probe.frame_start();
  EXPECT_FALSE(probe.has_frame_start());
  EXPECT_FALSE(probe.on());
}

TEST(PerfControl, CommandsTakeTypedKeysOnly) {
  auto c = perf::parse_command(
      R"({"end":true,"mark":"m","select":"127.0.0.1:27015","action":"OpenAbout","demoRefresh":false})");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->end);
  EXPECT_EQ(c->mark, "m");
  EXPECT_EQ(c->select, "127.0.0.1:27015");
  EXPECT_EQ(c->action, "update::OpenAbout");
  EXPECT_EQ(c->demo_refresh, false);
  auto input = perf::parse_command(R"({"headerClick":"Ping","filterKey":"d"})");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->header_click, "Ping");
  EXPECT_EQ(input->filter_key, "d");
  // Values of the wrong type and an action outside the accepted names are dropped one by one. The
  // object itself still parses, so the result is a default command, not an empty optional.
  auto wrong = perf::parse_command(
      R"({"refreshNow":false,"end":"yes","mark":3,"action":"Quit","headerClick":1,"filterKey":true})");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(*wrong, perf::Command{});
  EXPECT_FALSE(perf::parse_command("not json"));
  EXPECT_FALSE(perf::parse_command("[1]"));
  EXPECT_FALSE(perf::parse_command("   "));
  EXPECT_EQ(perf::control_action("TabLog"), "qlm::TabLog");
  EXPECT_EQ(perf::control_action("OpenMapHistory"), "dialogs::OpenMapHistory");
  EXPECT_FALSE(perf::control_action("tablog"));
}

TEST(PerfControl, OnlyCompleteLinesRunAndTheOffsetOnlyGrows) {
  std::uint64_t offset = 0;
  std::string text = R"({"mark":"a"})"
                     "\r\n"
                     "garbage\n"
                     R"({"end":true})";
  auto first = perf::take_commands(text, offset);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].mark, "a");
  EXPECT_EQ(offset, text.find("garbage") + 8);
  text += "\n";
  auto second = perf::take_commands(text, offset);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].end);
  EXPECT_EQ(offset, text.size());
  // A file that shrank below the offset gives nothing until it grows past it again.
  std::uint64_t kept = offset;
  // Three bytes of text lie below the kept offset of 35, so nothing is parsed and the offset is
  // not moved back.
  EXPECT_TRUE(perf::take_commands("{}\n", kept).empty());
  EXPECT_EQ(kept, offset);
}

}  // namespace

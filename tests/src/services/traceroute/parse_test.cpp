/*
 * Checks, with tables of input and expected result, the steps that turn a traceroute tool's text
 * into hop data and AS lookup records into display names. The parsing cases expect ParsedLine
 * values of the kind that from_probes then reduces to counts, loss and times. The last tests fix
 * the system tool's argument list and the identifier of a trace. No state passes from one test to
 * another.
 */
#include <gtest/gtest.h>

#include "services/traceroute/parse.h"
#include "services/traceroute/trace.h"

namespace {

namespace tr = services::traceroute;
using asio::ip::make_address;

// An empty optional stands for a probe printed as *, and it keeps its place in the list so that
// unanswered probes still count as sent.
std::vector<std::optional<float>> P(std::initializer_list<std::optional<float>> v) {
  return v;
}

// The hop number must lie between 1 and 64: the table accepts 64 and refuses 0, 65 and 256. A
// comma can be the decimal point, so "1,234 ms" gives 1.234, and the first of two addresses wins.
// A time that isn't a number adds no probe, so hop 6 has an empty list.
TEST(ParseLine, Lines) {
  struct Case {
    const char* line;
    std::optional<tr::ParsedLine> want;
  } cases[] = {
      {" 3  192.0.2.1  1.234 ms *",
       tr::ParsedLine{P({1.234f, std::nullopt}), make_address("192.0.2.1"), 3}},
      {" 7  * *", tr::ParsedLine{P({std::nullopt, std::nullopt}), std::nullopt, 7}},
      {"65  198.18.1.1  1 ms", std::nullopt},
      {" 0  198.18.1.1  1 ms", std::nullopt},
      {"traceroute to 198.18.3.2 (198.18.3.2), 30 hops max, 60 byte packets", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"256 * *", std::nullopt},
      {"+4  198.18.1.1  <1 ms  5ms",
       tr::ParsedLine{P({1.0f, 5.0f}), make_address("198.18.1.1"), 4}},
      {" 2  198.18.1.1  1,234 ms  2.5 MS",
       tr::ParsedLine{P({1.234f, 2.5f}), make_address("198.18.1.1"), 2}},
      {" 1  (198.18.1.1)  [198.18.1.2]  0.5 ms",
       tr::ParsedLine{P({0.5f}), make_address("198.18.1.1"), 1}},
      {" 5  2001:db8::1  3.0 ms !H", tr::ParsedLine{P({3.0f}), make_address("2001:db8::1"), 5}},
      {" 6  host.example  abc ms  ms", tr::ParsedLine{P({}), std::nullopt, 6}},
      {"64 * 198.18.1.1 2 ms",
       tr::ParsedLine{P({std::nullopt, 2.0f}), make_address("198.18.1.1"), 64}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr::parse_line(c.line), c.want) << c.line;
  }
}

TEST(FromProbes, Statistics) {
  auto h = tr::HopStats::from_probes({P({1.234f, std::nullopt}), make_address("192.0.2.1"), 3});
  EXPECT_EQ(h.sent, 2u);
  EXPECT_EQ(h.received, 1u);
  EXPECT_EQ(h.ttl, 3);
  // The sample starts as a float, whose nearest value to 1.234 isn't the double 1.234, hence the
  // tolerance.
  EXPECT_NEAR(*h.last, 1.234, 1e-6);
  EXPECT_EQ(h.last, h.avg);
  EXPECT_EQ(h.best, h.worst);
  EXPECT_FALSE(h.stddev);
  EXPECT_DOUBLE_EQ(h.loss(), 50);

  h = tr::HopStats::from_probes({P({2.0f, 4.0f}), std::nullopt, 2});
  EXPECT_DOUBLE_EQ(*h.last, 4);
  EXPECT_DOUBLE_EQ(*h.avg, 3);
  EXPECT_DOUBLE_EQ(*h.best, 2);
  EXPECT_DOUBLE_EQ(*h.worst, 4);
  // Samples 2 and 4 lie 1 either side of the mean 3, so sqrt((1 + 1) / 2) = 1; dividing by n - 1
  // would give about 1.41.
  EXPECT_DOUBLE_EQ(*h.stddev, 1);  // population deviation
  EXPECT_FALSE(h.host);
  EXPECT_FALSE(h.asn);

  h = tr::HopStats::from_probes({P({std::nullopt, std::nullopt}), std::nullopt, 7});
  EXPECT_EQ(h.sent, 2u);
  EXPECT_EQ(h.received, 0u);
  EXPECT_FALSE(h.last || h.avg || h.best || h.worst || h.stddev);
  EXPECT_DOUBLE_EQ(h.loss(), 100);
  // With nothing sent, loss is 0 and not the result of a division by zero.
  EXPECT_DOUBLE_EQ(tr::HopStats{}.loss(), 0);
}

TEST(AsInfo, NumbersAndNames) {
  struct Case {
    const char* asn;
    const char* name;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"NA", "X", std::nullopt},
      {"   ", "X", std::nullopt},
      {"", "X", std::nullopt},
      {" 64500 ", "NET - Example, Inc., US",
       std::pair<std::string, std::string>{"64500", "Example, Inc."}},
      {"64501", "Plain name", std::pair<std::string, std::string>{"64501", "Plain name"}},
      // Only digits make an AS number; whatever else the lookup wrote is dropped.
      {"hello", "X", std::nullopt},
      {"64500\x1b[31m", "X", std::nullopt},
      {"12345678901", "X", std::nullopt},
      {"4294967295", "Evil\x1b[31m \xe2\x80\xae-Net\n",
       std::pair<std::string, std::string>{"4294967295", "Evil[31m -Net"}},
  };
  // A bad number rejects the whole record, while a bad name is only cleaned: the escape byte,
  // direction override and line feed go, but the printable "[31m" stays.
  for (const auto& c : cases) {
    qlm_core::trace::AsRecord r;
    r.asn = c.asn;
    r.name = c.name;
    EXPECT_EQ(tr::as_info(r), c.want) << c.asn;
  }
  struct Name {
    const char* in;
    const char* out;
  } names[] = {
      {"  Example Net, DE ", "Example Net"},
      {"Example Net, de", "Example Net, de"},
      {"Example Net, DEU", "Example Net, DEU"},
      {"H - A - B, ZZ", "A - B"},
      {"Example,US", "Example,US"},
      {"", ""},
  };
  // Only a comma, a space and two capitals at the end count as a country, and only the text up to
  // the first " - " is cut: "H - A - B, ZZ" becomes "A - B".
  for (const auto& n : names) EXPECT_EQ(tr::as_name(n.in), n.out) << n.in;
}

TEST(Command, SystemTool) {
  EXPECT_EQ(tr::command(make_address("198.18.3.2"), 30),
            (tr::Command{"/usr/sbin/traceroute",
                         {"-n", "-q", "2", "-w", "1", "-m", "30", "198.18.3.2"}}));
  EXPECT_EQ(tr::command(make_address("::1"), 255).program, "/usr/sbin/traceroute6");
  // Index 6 is the value after -m, so inserting an argument before it moves this check.
  EXPECT_EQ(tr::command(make_address("::1"), 255).args[6], "255");
}

// The results match an XOR of both arguments cut to 16 bits, with 0 replaced by 1: 5 ^ 5 is 0 and
// gives 1, and 0xffff ^ 0x0f0f gives 0xf0f0.
TEST(TraceIdentifier, NeverZero) {
  EXPECT_EQ(tr::trace_identifier(0x10000, 0), 1);
  EXPECT_EQ(tr::trace_identifier(5, 5), 1);
  EXPECT_EQ(tr::trace_identifier(0x1234, 0x10000), 0x1234);
  EXPECT_EQ(tr::trace_identifier(0xffff, 0x0f0f), 0xf0f0);
}

}  // namespace

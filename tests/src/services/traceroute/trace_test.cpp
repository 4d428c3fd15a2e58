/*
 * Runs whole traces and checks the events that arrive on their channel, first through the external
 * tool, then through the built-in engine over loopback. Most fallback tests replace the tool with
 * a shell script, so its output, exit status and lifetime are under the test's control. A trace
 * that ends by itself sends snapshots and then Done or Failed, which is why tests look at the last
 * event and the one before it. The Trace handle must stay alive while events are collected,
 * because dropping it stops the trace.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "fakes/dns_server.h"
#include "fakes/temp_folder.h"
#include "src/services/traceroute/support.h"

namespace {

using namespace traceroute_test;
using namespace std::chrono_literals;
using asio::ip::make_address;

// A stand-in for the system tool: a shell script in a temporary folder.
struct FakeTool {
  // The script lives in this folder, so a FakeTool has to outlive the trace that runs it.
  fakes::TempFolder dir;
  std::string path;
  // The body is plain shell text that follows the #!/bin/sh line. The file also needs its execute
  // bit, or starting it would fail.
  explicit FakeTool(const std::string& body) {
    dir.write("traceroute", "#!/bin/sh\n" + body);
    path = (dir / "traceroute").string();
    ::chmod(path.c_str(), 0755);
  }
};

// The argument list is empty because the scripts ignore their arguments; their output is fixed,
// whatever target the trace is given.
tr::Options fallback_to(const std::string& program) {
  tr::Options o;
  o.force_fallback = true;
  o.fallback = tr::Command{program, {}};
  return o;
}

// tx is moved into the trace, so no sender stays behind here. If the limit passes first, the
// events so far are returned without a closing Done or Failed, and the callers' checks on the last
// event fail.
std::vector<tr::Event> run(const tr::Options& options, std::chrono::milliseconds limit = 5s) {
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace = tr::Trace::start(make_address("127.0.0.1"), 1, 30, std::move(tx), options);
  return collect(rx, limit);
}

// The heading line yields no event, so three hop lines and Done make four. The last line is
// written with printf and has no line feed, which checks that a final unterminated line still
// counts.
TEST(Fallback, EachHopLineSendsTheWholeListThenDone) {
  FakeTool tool(
      "echo 'traceroute to 198.18.3.2 (198.18.3.2), 30 hops max'\n"
      "echo ' 1  198.18.1.2  0.1 ms  0.2 ms'\n"
      "echo ' 2  * *'\n"
      "printf ' 3  198.18.3.2  1,5 ms *'\n");
  const auto events = run(fallback_to(tool.path));
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto* snap = std::get_if<tr::Snapshot>(&events[i]);
    ASSERT_TRUE(snap);
    // Snapshots are cumulative: the one at index i holds the i + 1 hops seen so far, not just the
    // new one.
    EXPECT_EQ(snap->hops.size(), i + 1);
    EXPECT_TRUE(snap->basic);
    EXPECT_EQ(snap->round, 0u);
  }
  const auto& last = std::get<tr::Snapshot>(events[2]).hops;
  EXPECT_EQ(last[2].addr, make_address("198.18.3.2"));
  // From "1,5 ms *" only the answered probe enters the average, and the comma is read as a decimal
  // point.
  EXPECT_DOUBLE_EQ(*last[2].avg, 1.5);
  // A hop of stars keeps its place in the list without an address, so indexes still match hop
  // numbers.
  EXPECT_FALSE(last[1].addr);
  EXPECT_TRUE(std::holds_alternative<tr::Done>(events[3]));
}

TEST(Fallback, FailuresAreWorded) {
  FakeTool failing(
      "echo ' 1  198.18.1.2  0.1 ms'\necho 'first' >&2\necho '  bad target  ' >&2\necho >&2\nexit "
      "2\n");
  FakeTool silent("exit 1\n");
  // The text is the last line of standard error that isn't blank, trimmed: of "first", "  bad
  // target  " and an empty line, "bad target" remains. Without error output a general sentence is
  // used. The last case passes a folder as the program, which the system refuses to execute with a
  // permission error.
  struct Case {
    std::string program;
    std::string text;
  } cases[] = {
      {failing.path, "bad target"},
      {silent.path, "traceroute failed."},
      {(failing.dir / "missing").string(), "The system's traceroute tool wasn't found."},
      {failing.dir.path().string(), "Couldn't start traceroute: Permission denied"},
  };
  for (const auto& c : cases) {
    const auto events = run(fallback_to(c.program));
    ASSERT_FALSE(events.empty()) << c.program;
    // The failing script prints a hop before it exits with 2, so a snapshot can come before the
    // failure.
    auto* failed = std::get_if<tr::Failed>(&events.back());
    ASSERT_TRUE(failed) << c.program;
    EXPECT_EQ(failed->text, c.text);
  }
}

TEST(Fallback, StopKillsTheToolAndNothingFails) {
  fakes::TempFolder marks;
  const auto pidfile = (marks / "pid").string();
  // exec keeps the shell's pid for sleep, so the recorded pid is the process that has to die.
  // Without it, sleep would be a child that could survive the shell. The pid is written before the
  // hop line, so it can be read once the first event has arrived.
  FakeTool slow("echo $$ > " + pidfile + "\necho ' 1  198.18.1.2  0.1 ms'\nexec sleep 30\n");
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace =
      tr::Trace::start(make_address("127.0.0.1"), 1, 30, std::move(tx), fallback_to(slow.path));
  // Wait for the first hop, so the tool is running.
  std::vector<tr::Event> before;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (before.empty() && std::chrono::steady_clock::now() < until) {
    auto got = collect(rx, 50ms);
    before.insert(before.end(), got.begin(), got.end());
  }
  ASSERT_EQ(before.size(), 1u);
  const pid_t pid = std::stoi(marks.read("pid"));
  const auto stopped_at = std::chrono::steady_clock::now();
  trace.stop();
  // The bound of 10 seconds lies well below the script's 30 second sleep, so waiting for the tool
  // to end by itself would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 10s) << "stop waited for the tool";
  // Killed and reaped: no such process any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  const auto after = collect(rx, 3s);
  for (const auto& e : after) EXPECT_FALSE(std::holds_alternative<tr::Failed>(e));
  for (const auto& e : after) EXPECT_FALSE(std::holds_alternative<tr::Done>(e));
}

TEST(Fallback, DroppingTheHandleStopsToo) {
  fakes::TempFolder marks;
  const auto pidfile = (marks / "pid").string();
  FakeTool slow("echo $$ > " + pidfile + "\nexec sleep 30\n");
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  {
    // The inner scope destroys the handle once the pid file has content or the wait runs out. The
    // check after the scope comes without a delay, so the destructor itself must have ended and
    // reaped the tool.
    auto trace =
        tr::Trace::start(make_address("127.0.0.1"), 1, 30, std::move(tx), fallback_to(slow.path));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (marks.read("pid").empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_FALSE(marks.read("pid").empty());
  EXPECT_EQ(::kill(std::stoi(marks.read("pid")), 0), -1);
  // The script prints no hop, and a stopped trace reports neither Done nor Failed, so nothing at
  // all may arrive.
  EXPECT_TRUE(collect(rx, 3s).empty());
}

// The real system tool over loopback: one hop, the target.
TEST(Fallback, SystemToolOnLoopback) {
  if (!std::filesystem::exists("/usr/sbin/traceroute")) GTEST_SKIP() << "no /usr/sbin/traceroute";
  tr::Options o;
  // Only the engine is ruled out; with no replacement program set, the real tool runs.
  o.force_fallback = true;
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace = tr::Trace::start(make_address("127.0.0.1"), 1, 5, std::move(tx), o);
  const auto events = collect(rx, 20s);
  ASSERT_GE(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<tr::Done>(events.back()));
  const auto& hops = std::get<tr::Snapshot>(events[events.size() - 2]).hops;
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].addr, make_address("127.0.0.1"));
  EXPECT_EQ(hops[0].received, 2u);
}

// The engine over loopback: the target answers at hop 1; rounds are counted up to the limit.
TEST(Engine, LoopbackRoundsThenDone) {
  if (!allow_ping_sockets()) GTEST_SKIP() << "ping_group_range cannot be widened here";
  tr::Options o;
  o.poll = 50ms;
  o.nameservers = std::vector<asio::ip::udp::endpoint>{
      {make_address("127.0.0.1"), 9}};  // nothing answers: lookups time out
  o.linger = 300ms;
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace = tr::Trace::start(make_address("127.0.0.1"), 3, 30, std::move(tx), o);
  const auto events = collect(rx, 10s);
  ASSERT_GE(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<tr::Done>(events.back()));
  // Snapshots can also repeat a round, so the highest number is compared, not the number of
  // events.
  std::uint64_t top = 0;
  for (const auto& e : events) {
    if (auto* s = std::get_if<tr::Snapshot>(&e)) {
      EXPECT_FALSE(s->basic);
      top = std::max(top, s->round);
    }
  }
  EXPECT_EQ(top, 3u);
  const auto& hops = std::get<tr::Snapshot>(events[events.size() - 2]).hops;
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].addr, make_address("127.0.0.1"));
  EXPECT_EQ(hops[0].sent, 3u);
  EXPECT_EQ(hops[0].received, 3u);
  // Three answers are enough for a deviation; a single one would leave it empty.
  EXPECT_TRUE(hops[0].stddev);
  EXPECT_FALSE(hops[0].host);
}

// A name server on loopback that answers with escape sequences, a line feed, a direction
// override and a NUL inside the labels of the hop's name, and an AS name full of them: the
// hop carries no name and a clean AS name.
TEST(Engine, AHostileNameServerNeverReachesTheHops) {
  if (!allow_ping_sockets()) GTEST_SKIP() << "ping_group_range cannot be widened here";
  fakes::DnsServer dns;
  dns.add("1.0.0.127.in-addr.arpa", {12,
                                     {"evil\x1b[31mred\x1b[0m", "line\nbreak", "\xe2\x80\xaertl",
                                      std::string("\0nul", 4), "host"},
                                     {}});
  dns.add("1.0.0.127.origin.asn.cymru.com",
          {16, {}, {"64500 | 127.0.0.0/8 | ZZ | test | 2020-01-01"}});
  dns.add("as64500.asn.cymru.com",
          {16, {}, {"64500 | ZZ | test | 2020-01-01 | EVIL - Bad\x1b[31m\xe2\x80\xaeNet\n"}});
  tr::Options o;
  o.poll = 50ms;
  o.nameservers = std::vector<asio::ip::udp::endpoint>{dns.local()};
  auto [tx, rx] = qlm_core::runtime::make_channel<tr::Event>();
  auto trace = tr::Trace::start(make_address("127.0.0.1"), 2, 30, std::move(tx), o);
  const auto events = collect(rx, 60s);
  ASSERT_GE(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<tr::Done>(events.back()));
  const auto& hops = std::get<tr::Snapshot>(events[events.size() - 2]).hops;
  ASSERT_EQ(hops.size(), 1u);
  // The host name is dropped whole, not cleaned, unlike the AS name below.
  EXPECT_FALSE(hops[0].host);
  // "EVIL - " goes as the prefix, then the escape byte, the three-byte direction override and the
  // line feed are removed, which leaves "Bad[31mNet".
  EXPECT_EQ(hops[0].asn, (std::pair<std::string, std::string>{"64500", "Bad[31mNet"}));
  // Shows that the server was really asked, so the missing host isn't just a lookup that never
  // happened.
  EXPECT_FALSE(dns.questions().empty());
}

}  // namespace

namespace {

// The engine over IPv6 loopback: echo replies come back as ICMPv6.
TEST(Engine, LoopbackV6) {
  // On Linux the range under net/ipv4 also governs ICMPv6 ping sockets, so the same helper serves
  // here.
  if (!traceroute_test::allow_ping_sockets())
    GTEST_SKIP() << "ping_group_range cannot be widened here";
  if (!std::filesystem::exists("/proc/net/if_inet6")) GTEST_SKIP() << "no IPv6 here";
  traceroute_test::tr::Options o;
  o.poll = std::chrono::milliseconds(50);
  o.nameservers = std::vector<asio::ip::udp::endpoint>{{asio::ip::make_address("::1"), 9}};
  o.linger = std::chrono::milliseconds(300);
  auto [tx, rx] = qlm_core::runtime::make_channel<traceroute_test::tr::Event>();
  auto trace =
      traceroute_test::tr::Trace::start(asio::ip::make_address("::1"), 2, 30, std::move(tx), o);
  const auto events = traceroute_test::collect(rx, std::chrono::seconds(10));
  ASSERT_GE(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<traceroute_test::tr::Done>(events.back()));
  const auto& hops = std::get<traceroute_test::tr::Snapshot>(events[events.size() - 2]).hops;
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].addr, asio::ip::make_address("::1"));
  EXPECT_EQ(hops[0].received, 2u);
}

}  // namespace

// A 3-hop route of network namespaces joined by veth pairs (198.18.0.0/15 only): a source,
// two routers and the destination, with a dnsmasq in the source answering the reverse names
// and the AS lookups. The trace tool runs inside the source namespace, so nothing here
// touches the test's own namespace. Every command runs under a hard time limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fakes/temp_folder.h"

namespace {

// Bash script that builds the route and exits 0 only once a UDP socket is bound to port 53, which
// /proc/net/udp shows in hex as 0035. A holder's output must go to /dev/null, because $(holder)
// would otherwise wait for the background sleep to close the pipe. The ICMP rate limit is 0 so
// that routers answer closely spaced probes, and ping_group_range admits the current group to
// unprivileged ICMP sockets in the source. The sleeps and dnsmasq have limits of 120 seconds, so
// the whole suite has to finish within that time.
const char* kSetup = R"SH(set -e
holder() { unshare --net sleep 120 >/dev/null 2>&1 & echo $! >> "$DIR/pids"; echo $!; }
S=$(holder); R1=$(holder); R2=$(holder); D=$(holder)
echo $S > "$DIR/source"; echo $R1 > "$DIR/router"
# Each holder has its own namespace once unshare has run; until then its pid names ours.
own=$(readlink /proc/self/ns/net)
for p in $S $R1 $R2 $D; do
  for i in $(seq 600); do
    [ "$(readlink /proc/$p/ns/net 2>/dev/null)" != "$own" ] && [ -n "$(readlink /proc/$p/ns/net)" ] && break
    sleep 0.05
  done
done
ns() { local p=$1; shift; nsenter -t "$p" -n "$@"; }
for p in $S $R1 $R2 $D; do
  ns $p ip link set lo up
  # No IPv6 chatter on the links: the stop test counts packets.
  ns $p sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 || true
done
ns $S ip link add s0 type veth peer name r1a
ns $S ip link set r1a netns $R1
ns $R1 ip link add r1b type veth peer name r2a
ns $R1 ip link set r2a netns $R2
ns $R2 ip link add r2b type veth peer name d0
ns $R2 ip link set d0 netns $D
for p in $R1 $R2 $D; do
  ns $p sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 \
    net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
done
ns $S sysctl -qw net.ipv4.ping_group_range="$(id -g) $(id -g)"
ns $S ip addr add 198.18.1.1/24 dev s0; ns $S ip link set s0 up
ns $S ip route add 198.18.0.0/15 via 198.18.1.2
ns $R1 ip addr add 198.18.1.2/24 dev r1a; ns $R1 ip link set r1a up
ns $R1 ip addr add 198.18.2.1/24 dev r1b; ns $R1 ip link set r1b up
ns $R1 ip route add 198.18.3.0/24 via 198.18.2.2
ns $R2 ip addr add 198.18.2.2/24 dev r2a; ns $R2 ip link set r2a up
ns $R2 ip addr add 198.18.3.1/24 dev r2b; ns $R2 ip link set r2b up
ns $R2 ip route add 198.18.1.0/24 via 198.18.2.1
ns $D ip addr add 198.18.3.2/24 dev d0; ns $D ip link set d0 up
ns $D ip route add 198.18.0.0/15 via 198.18.3.1
for p in $R1 $R2 $D; do
  for i in $(ls /proc/$p/root/proc/sys/net/ipv4/conf 2>/dev/null); do
    ns $p sysctl -qw net.ipv4.conf.$i.rp_filter=0 || true
  done
done
txt() { echo "--txt-record=$1,$2"; }
ns $S timeout 120 dnsmasq --keep-in-foreground --no-resolv --no-hosts --user=root --group= \
  --pid-file= --listen-address=127.0.0.1 --bind-interfaces --port=53 \
  --ptr-record=2.1.18.198.in-addr.arpa,r1.route.test \
  --ptr-record=2.2.18.198.in-addr.arpa,r2.route.test \
  --ptr-record=2.3.18.198.in-addr.arpa,server.route.test \
  "$(txt 2.1.18.198.origin.asn.cymru.com '64500 | 198.18.1.0/24 | ZZ | test | 2020-01-01')" \
  "$(txt 2.2.18.198.origin.asn.cymru.com '64501 | 198.18.2.0/24 | ZZ | test | 2020-01-01')" \
  "$(txt 2.3.18.198.origin.asn.cymru.com '64502 | 198.18.3.0/24 | ZZ | test | 2020-01-01')" \
  "$(txt AS64500.asn.cymru.com '64500 | ZZ | test | 2020-01-01 | R1NET - Route One Inc')" \
  "$(txt AS64501.asn.cymru.com '64501 | ZZ | test | 2020-01-01 | R2NET - Route Two')" \
  "$(txt AS64502.asn.cymru.com '64502 | ZZ | test | 2020-01-01 | GAMES - Game Hosting')" \
  >"$DIR/dnsmasq.log" 2>&1 &
echo $! >> "$DIR/pids"
for i in $(seq 50); do
  ns $S sh -c 'cat /proc/net/udp' | grep -q ':0035 ' && exit 0
  sleep 0.1
done
echo "dnsmasq did not start" >&2
exit 1
)SH";

// The name goes into a shell command unquoted, so pass plain tool names only. The shell's exit
// status is 0 when it finds the tool.
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// gives an empty string, so callers add 2>&1 to get error text into the result and judge success
// by the content.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Builds the network once for the whole suite, since the setup is slow and the tests only send
// traffic through it. A setup step that fails leaves its reason in skip_, and SetUp turns that
// into a skip of each test, so a machine without root or the tools reports skips and not failures.
class RouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skip_ = "needs root in the test's namespace to build namespaces";
      return;
    }
    for (const char* tool : {"unshare", "nsenter", "ip", "sysctl", "dnsmasq", "timeout"}) {
      if (!have(tool)) {
        skip_ = std::string("missing tool: ") + tool;
        return;
      }
    }
    // Created before the script runs, so that teardown finds the pids file even when the setup
    // fails halfway and has already started processes.
    dir_ = new fakes::TempFolder;
    dir_->write("setup.sh", kSetup);
    // The script learns its folder from DIR, and its output goes to setup.log, which becomes part
    // of the skip reason on failure. The 30 second limit also cuts short the script's own waiting
    // loops.
    const std::string cmd = "DIR='" + dir_->path().string() + "' timeout 30 bash '" +
                            (dir_->path() / "setup.sh").string() + "' > '" +
                            (dir_->path() / "setup.log").string() + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      skip_ = "the namespaces could not be built here: " + dir_->read("setup.log");
      return;
    }
    source_ = std::stoi(dir_->read("source"));
    router_ = std::stoi(dir_->read("router"));
  }

  static void TearDownTestSuite() {
    // Null when setup gave up before creating the folder, in which case no process was started
    // either.
    if (!dir_) return;
    // The pids have to be read before dir_ is deleted. Reading stops at the end of the file or at
    // the first word that isn't a number.
    std::istringstream pids(dir_->read("pids"));
    int pid;
    while (pids >> pid) ::kill(pid, SIGKILL);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so tests can rely on dir_, source_ and
    // router_ being set.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // The trace tool inside the source namespace; its JSON lines and the lines after them.
  struct Output {
    std::vector<nlohmann::json> snapshots;
    std::string rest;
  };
  // Runs the tool in the source's network namespace only; files and processes stay the host's, so
  // the build folder's path remains valid. Standard error is merged in, which puts error messages
  // into rest, where the assertions print them. After 40 seconds the run is cut off, and the
  // output up to then is still returned.
  static Output trace(const std::string& args) {
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    const std::string tool = std::string(build ? build : ".") + "/trace";
    const std::string text = run("timeout 40 nsenter -t " + std::to_string(source_) + " -n '" +
                                 tool + "' " + args + " 2>&1");
    Output out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("{")) {
        // With exceptions off, a malformed line, such as one cut short by the time limit, becomes
        // a discarded value that still counts as a snapshot.
        out.snapshots.push_back(nlohmann::json::parse(line, nullptr, false));
      } else {
        out.rest += line + "\n";
      }
    }
    return out;
  }

  static inline std::string skip_;
  static inline fakes::TempFolder* dir_ = nullptr;
  // Process ids that nsenter takes as targets; they stay 0 unless the setup succeeded.
  static inline int source_ = 0;
  static inline int router_ = 0;
};

TEST_F(RouteTest, EngineShowsEveryHopWithNameAndAs) {
  const auto out = trace("198.18.3.2:27015 --rounds 4 --dns 127.0.0.1:53");
  ASSERT_FALSE(out.snapshots.empty()) << out.rest;
  const auto& hops = out.snapshots.back()["hops"];
  ASSERT_EQ(hops.size(), 3u) << out.snapshots.back().dump() << "\n" << out.rest;
  // The expected values repeat the PTR and TXT records in kSetup and must change with them. The AS
  // names lack the short prefix: "R1NET - Route One Inc" is shown as "Route One Inc".
  struct Want {
    const char* addr;
    const char* host;
    const char* asn;
    const char* name;
  } want[] = {{"198.18.1.2", "r1.route.test", "64500", "Route One Inc"},
              {"198.18.2.2", "r2.route.test", "64501", "Route Two"},
              {"198.18.3.2", "server.route.test", "64502", "Game Hosting"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hops[i]["addr"], want[i].addr) << i;
    EXPECT_EQ(hops[i]["host"], want[i].host) << i;
    EXPECT_EQ(hops[i]["asn"], want[i].asn) << i;
    EXPECT_EQ(hops[i]["as_name"], want[i].name) << i;
    // Equal counts mean no loss, which relies on the routers' ICMP rate limit being switched off.
    EXPECT_EQ(hops[i]["received"], hops[i]["sent"]) << i;
  }
  EXPECT_EQ(out.snapshots.back()["round"], 4);
  // A line per change: each round adds to the counts, and an unchanged poll prints nothing.
  EXPECT_GE(out.snapshots.size(), 4u);
  for (std::size_t i = 1; i < out.snapshots.size(); ++i) {
    EXPECT_NE(out.snapshots[i], out.snapshots[i - 1]) << i << ": " << out.snapshots[i].dump();
  }
  // The report names the target once: no empty name, no address given twice.
  EXPECT_NE(out.rest.find("Traceroute to 198.18.3.2:27015 from this computer, 4 rounds, Tarvik "),
            std::string::npos)
      << out.rest;
  EXPECT_NE(out.rest.find("Reached the server in 3 hops, no loss."), std::string::npos) << out.rest;
  EXPECT_NE(out.rest.find("  3. AS64502   server.route.test (198.18.3.2)"), std::string::npos)
      << out.rest;
}

TEST_F(RouteTest, SystemToolGivesTheSameHops) {
  if (!std::filesystem::exists("/usr/sbin/traceroute")) GTEST_SKIP() << "no /usr/sbin/traceroute";
  const auto out = trace("198.18.3.2 --fallback");
  ASSERT_FALSE(out.snapshots.empty()) << out.rest;
  const auto& hops = out.snapshots.back()["hops"];
  ASSERT_EQ(hops.size(), 3u) << out.rest;
  const char* addrs[] = {"198.18.1.2", "198.18.2.2", "198.18.3.2"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hops[i]["addr"], addrs[i]);
    // The system tool is run with -q 2, so a single pass sends two probes per hop, and with -n, so
    // no host names come back.
    EXPECT_EQ(hops[i]["sent"], 2);
    EXPECT_TRUE(hops[i]["host"].is_null());
  }
  EXPECT_TRUE(out.snapshots.back()["basic"]);
  EXPECT_NE(out.rest.find("Reached the server in 3 hops, no loss."), std::string::npos) << out.rest;
}

// Stopping a trace ends probing at once: the first router sees no IPv4 packet after the
// stop, while the process that stopped it is still there.
TEST_F(RouteTest, StopEndsProbing) {
  const char* build = std::getenv("TARVIK_BUILD_DIR");
  // The script gets the source pid, the router pid and the tool's path, and prints three counts:
  // before the run, right after it and one second later. In /proc/net/snmp the first "Ip:" line
  // holds the column names and the second the values, hence n == 2; field 4 is InReceives. The
  // high round count leaves it to --stop-after to end the run.
  dir_->write(
      "stop.sh",
      R"SH(# IPv4 packets the first router received (link-layer chatter such as ARP left out).
count() { nsenter -t "$2" -n awk '/^Ip:/ { n++ } /^Ip:/ && n == 2 { print $4 }' /proc/net/snmp; }
count "$@"
nsenter -t "$1" -n "$3" 198.18.3.2 --rounds 1000 --stop-after 2000 --dns 127.0.0.1:53 \
  >/dev/null 2>&1
count "$@"
sleep 1; count "$@"
)SH");
  const std::string out =
      run("timeout 30 sh '" + (dir_->path() / "stop.sh").string() + "' " + std::to_string(source_) +
          " " + std::to_string(router_) + " '" + std::string(build ? build : ".") + "/trace' 2>&1");
  std::istringstream in(out);
  long before = 0, stopped = 0, later = 0;
  // Error text from the script or nsenter is merged into the output, so it makes the extraction
  // fail and appears in the message instead of passing for a count.
  ASSERT_TRUE(in >> before >> stopped >> later) << out;
  EXPECT_GT(stopped, before);  // probing while it ran
  EXPECT_EQ(later, stopped);   // nothing once it stopped
}

// The target never answers, so reaching it can't mark the end of the path; the hop and round
// limits have to bound the run. The address belongs to the last link's subnet, where only .1 and
// .2 are assigned.
TEST_F(RouteTest, SilentDestinationEndsAfterItsRounds) {
  // An address past the last router that nobody holds: the routers answer, then stars.
  const auto out = trace("198.18.3.77 --rounds 2 --max-hops 5 --dns 127.0.0.1:53");
  // It ends by itself: a run stopped by the time limit has no closing line.
  ASSERT_FALSE(out.snapshots.empty()) << out.rest;
  EXPECT_NE(out.rest.find("The server didn't answer."), std::string::npos) << out.rest;
}

}  // namespace

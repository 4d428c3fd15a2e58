// The log listener against a real UPnP daemon: Debian's miniupnpd in a network namespace
// of its own, joined to the test's loopback-only namespace by a veth pair (198.18.0.0/15).
#include <arpa/inet.h>
#include <fcntl.h>
#include <miniupnpc/upnpcommands.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/logs/upnp.h"
#include "fakes/stun_responder.h"
#include "fixture.h"

namespace {

using namespace logs_test;
using namespace std::chrono_literals;
using state::logs::ListenerState;
namespace fs = std::filesystem;

constexpr const char* kClientIp = "198.18.0.1";
constexpr const char* kGatewayIp = "198.18.0.2";

// /proc/net/dev lists the interfaces of the reader's own namespace (/sys may not).
bool loopback_only() {
  std::ifstream dev("/proc/net/dev");
  std::vector<std::string> names;
  for (std::string line; std::getline(dev, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ');
    names.push_back(line.substr(start, colon - start));
  }
  return names == std::vector<std::string>{"lo"};
}

bool on_path(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The SSDP multicast group as heard on our veth end: the daemon's NOTIFY goes out only
// once its search socket is bound and has joined the group, so hearing one means an
// M-SEARCH from now on reaches it (its log says "HTTP listening" before that).
class SsdpEar {
 public:
  SsdpEar() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(1900);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  }
  ~SsdpEar() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Once our end has its address.
  bool join(const char* local) {
    ip_mreq group{};
    ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
    ::inet_pton(AF_INET, local, &group.imr_interface);
    return ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
  }
  // Whether a NOTIFY from the daemon has arrived; drains what is queued.
  bool heard_notify(const char* from) {
    char buf[1500];
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    for (ssize_t n;
         (n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sender), &len)) > 0;
         len = sizeof sender) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
      if (std::string_view(buf, n).starts_with("NOTIFY ") && std::string_view(text) == from) {
        heard_ = true;
      }
    }
    return heard_;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  bool heard_ = false;
};

// A router: the gateway namespace with miniupnpd listening on its veth end, its external
// side on a second veth pair, and a STUN server in the test namespace that tells it
// nothing filters its traffic (else it refuses to forward from a reserved address).
class Router {
 public:
  explicit Router(const fs::path& dir) : dir_(dir) {
    holder_ = spawn({"unshare", "--net", "--", "sleep", "600"}, dir / "holder.log");
    const std::string g = std::to_string(holder_);
    // The holder has its own namespace once unshare has run: until then the pid names ours.
    const auto own = fs::read_symlink("/proc/self/ns/net");
    const auto holder_ns = "/proc/" + g + "/ns/net";
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      const auto ns = fs::read_symlink(holder_ns, ec);
      if (!ec && ns != own) break;
      std::this_thread::sleep_for(10ms);
    }
    const std::string setup =
        "set -e\n"
        "ip link add tvc type veth peer name tvg\n"
        "ip link set tvg netns " +
        g +
        "\n"
        "ip addr add " +
        std::string(kClientIp) +
        "/24 dev tvc\n"
        "ip link set tvc up\n"
        "ip route add 239.0.0.0/8 dev tvc\n"
        "nsenter -t " +
        g +
        " -n sh -e -c '"
        "ip link set lo up; ip addr add " +
        kGatewayIp +
        "/24 dev tvg; ip link set tvg up; "
        "ip link add ext0 type veth peer name ext1; ip addr add 198.19.0.1/24 dev ext0; "
        "ip link set ext0 up; ip link set ext1 up; nft -f " +
        (dir / "rules.nft").string() +
        "'\n"
        // The pair carries traffic once the kernel has seen both ends up (the link state
        // and the routes follow a moment later): the daemon starts after that, not before.
        "for i in $(seq 600); do\n"
        "  if sh " +
        (dir / "up.sh").string() + " " + kGatewayIp + " tvc && nsenter -t " + g + " -n sh " +
        (dir / "up.sh").string() + " " + kClientIp +
        " tvg ext0; then exit 0; fi\n"
        "  sleep 0.05\n"
        "done\n"
        "echo 'the veth pairs never came up' >&2\n"
        "exit 1\n";
    write("rules.nft",
          "table inet filter {\n"
          "  chain forward { type filter hook forward priority 0; policy accept;\n"
          "    jump miniupnpd\n  }\n"
          "  chain miniupnpd {\n  }\n}\n"
          "table inet nat {\n"
          "  chain prerouting { type nat hook prerouting priority -100; policy accept;\n"
          "    jump prerouting_miniupnpd\n  }\n"
          "  chain postrouting { type nat hook postrouting priority 100; policy accept;\n"
          "    jump postrouting_miniupnpd\n  }\n"
          "  chain prerouting_miniupnpd {\n  }\n"
          "  chain postrouting_miniupnpd {\n  }\n}\n");
    // Usage: up.sh PEER LINK...: the links are up and the peer has a route.
    write("up.sh",
          "peer=$1; shift\n"
          "for link in \"$@\"; do ip -o link show \"$link\" | grep -q 'state UP' || exit 1; done\n"
          "ip route | grep -q linkdown && exit 1\n"
          "ip route get \"$peer\" >/dev/null 2>&1\n");
    write("setup.sh", setup);
    ok_ = std::system(
              ("sh " + (dir / "setup.sh").string() + " > " + (dir / "setup.log").string() + " 2>&1")
                  .c_str()) == 0;
    if (!ok_) return;
    ok_ = ear_.join(kClientIp);
    if (!ok_) return;
    stun_ = std::make_unique<fakes::StunResponder>(kClientIp);
    write("miniupnpd.conf",
          "ext_ifname=ext0\nlistening_ip=tvg\nhttp_port=0\nenable_natpmp=no\nenable_upnp=yes\n"
          "secure_mode=yes\nsystem_uptime=no\nuuid=00000000-0000-0000-0000-0000000a0001\n"
          "ext_perform_stun=yes\next_stun_host=" +
              std::string(kClientIp) + "\next_stun_port=" + std::to_string(stun_->local().port()) +
              "\nupnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n"
              "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_"
              "miniupnpd\n"
              "allow 1024-65535 198.18.0.0/15 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
    daemon_ = spawn({"nsenter", "-t", g, "-n", "miniupnpd", "-d", "-f",
                     (dir / "miniupnpd.conf").string(), "-P", (dir / "miniupnpd.pid").string()},
                    dir / "miniupnpd.log");
  }
  ~Router() {
    end(daemon_);
    // Deleting our end takes its peer at once; the namespace's own teardown is lazy.
    std::system("ip link del tvc >/dev/null 2>&1");
    end(holder_);
  }

  bool set_up() const { return ok_; }
  bool announced() { return ear_.heard_notify(kGatewayIp); }
  std::string log() const { return read_all(dir_ / "miniupnpd.log"); }
  std::string setup_log() const { return read_all(dir_ / "setup.log"); }

 private:
  void write(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
  pid_t holder_ = -1;
  pid_t daemon_ = -1;
  bool ok_ = false;
  SsdpEar ear_;
  std::unique_ptr<fakes::StunResponder> stun_;
};

// The daemon's own record of a mapping, asked over its control URL.
struct Entry {
  int code = -1;
  std::string client, port, description, lease;
};

Entry ask(const qlm_core::logs::upnp::IgdGateway& gateway, std::uint16_t port) {
  char client[64] = {}, internal[8] = {}, desc[96] = {}, enabled[8] = {}, lease[16] = {};
  Entry e;
  e.code = UPNP_GetSpecificPortMappingEntry(
      gateway.control_url.c_str(), gateway.service_type.c_str(), std::to_string(port).c_str(),
      "UDP", nullptr, client, internal, desc, enabled, lease);
  e.client = client, e.port = internal, e.description = desc, e.lease = lease;
  return e;
}

class Miniupnpd : public LogsFixture {};

TEST_F(Miniupnpd, MapsRenewsAndRemovesAtQuit) {
  if (!loopback_only()) GTEST_SKIP() << "builds veth pairs only inside scripts/test's namespace";
  ASSERT_TRUE(on_path("miniupnpd") && on_path("nft") && on_path("nsenter"))
      << "scripts/setup installs miniupnpd, nftables and util-linux";
  Router router(dir.path());
  ASSERT_TRUE(router.set_up()) << router.setup_log();
  // Until the daemon announces itself, a search would go unheard and the client would
  // not ask again before its limit.
  ASSERT_TRUE(pump_until([&] { return router.announced(); }, 20s)) << router.log();

  auto options = quick();
  // A real SSDP search over the veth pair; renewals every 300 ms instead of half an hour.
  // The client listens one search period past the last answer, so the limit leaves the
  // daemon six seconds to answer on a busy machine.
  options.discover.timings.search = 2s;
  options.discover.timings.search_limit = 8s;
  options.discover.timings.call = 5s;
  options.discover.timings.renew_period = 300ms;
  dir.write("logs.json", R"({"upnp": true})");
  logs = make(options);
  logs->start();
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() != ListenerState::Starting; }));
  ASSERT_EQ(logs->listener_state(), ListenerState::Listening) << logs->start_error().value_or("");
  const auto info = *logs->start_info();
  ASSERT_TRUE(info.mapped) << info.message.value_or("") << "\n" << router.log();
  EXPECT_EQ(info.external_port, info.local_port);
  EXPECT_EQ(info.lan, asio::ip::make_address(kClientIp));

  // Seen by the daemon: the mapping with our address, port and description.
  auto discovered =
      asio::co_spawn(hub->runtime().executor(), qlm_core::logs::upnp::discover(options.discover),
                     asio::use_future)
          .get();
  ASSERT_TRUE(discovered.ok()) << discovered.error().text();
  const auto gateway = discovered->gateway;
  auto entry = ask(*gateway, info.external_port);
  ASSERT_EQ(entry.code, UPNPCOMMAND_SUCCESS);
  EXPECT_EQ(entry.client, kClientIp);
  EXPECT_EQ(entry.port, std::to_string(info.local_port));
  EXPECT_EQ(entry.description, "Tarvik logs");
  EXPECT_NE(entry.lease, "0");

  // Renewed: the same mapping asked for again.
  const std::string added = "AddPortMapping: ext port " + std::to_string(info.external_port);
  ASSERT_TRUE(pump_until([&] { return count(router.log(), added) >= 3; }, 10s)) << router.log();
  EXPECT_EQ(logs->upnp_note(), std::nullopt);

  // Removed at quit.
  auto wait = logs->quit();
  wait(std::chrono::steady_clock::now() + 8s);
  EXPECT_NE(ask(*gateway, info.external_port).code, UPNPCOMMAND_SUCCESS);
  EXPECT_NE(router.log().find("DeletePortMapping"), std::string::npos);
}

}  // namespace

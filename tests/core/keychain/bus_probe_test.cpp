/*
 * Checks the probe that asks a session bus whether a secret service is there, and that it answers
 * within its time limit. A scripted fake bus plays good, broken, slow and endless peers; a table
 * of addresses covers those that can't be parsed or reached; and a real daemon, where installed,
 * confirms that the fake matches practice. Each answer has a verdict and the address that gave it.
 */
#include "core/keychain/bus_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/fake_bus.h"
#include "fakes/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qlm_core::keychain::ask_session_bus;
using qlm_core::keychain::SessionBus;
using Clock = std::chrono::steady_clock;
using Login = fakes::FakeBus::Login;
using Calls = fakes::FakeBus::Calls;
using std::chrono::milliseconds;

// Room for a slow machine past a probe's limit; a probe that keeps going runs far past it.
constexpr milliseconds kSlack{2000};
// A limit no case that should answer comes near.
constexpr milliseconds kAmple{10000};

// A script with these two choices and the defaults for the rest; cases change single fields on
// their copy.
fakes::FakeBus::Script script(Login login, Calls calls = Calls::Answer) {
  fakes::FakeBus::Script s;
  s.login = login;
  s.calls = calls;
  return s;
}

TEST(BusProbe, EachKindOfBusGetsItsVerdictWithinTheLimit) {
  struct Case {
    const char* name;
    fakes::FakeBus::Script script;
    milliseconds limit;
    SessionBus bus;
  };
  // The variants are built by copying and changing one field, so the order of these lines matters:
  // long_list starts from listed and already offers the service.
  auto owned = script(Login::Accept);
  owned.owned = true;
  auto big_endian = owned;
  big_endian.endian = qlm_core::keychain::bus::Endian::Big;
  auto listed = script(Login::Accept);
  listed.service_listed = true;
  auto long_list = listed;
  long_list.activatable = 200000;
  auto long_list_without = long_list;
  long_list_without.service_listed = false;
  auto long_list_big = long_list;
  long_list_big.endian = qlm_core::keychain::bus::Endian::Big;
  auto trickle = script(Login::Trickle);
  // At 40 ms a byte about seven bytes fit into the 300 ms limit. Each byte is progress, so the
  // limit must cover the whole probe; one that started afresh with every read would run far
  // longer.
  trickle.trickle = milliseconds(40);
  auto in_time = script(Login::Accept);
  in_time.late = milliseconds(100);
  auto too_late = script(Login::Accept);
  too_late.late = milliseconds(60000);
  const Case cases[] = {
      {"owned", owned, kAmple, SessionBus::Service},
      {"owned, big-endian", big_endian, kAmple, SessionBus::Service},
      {"activatable", listed, kAmple, SessionBus::Service},
      {"none", script(Login::Accept), kAmple, SessionBus::NoService},
      {"200,000 names, the service last", long_list, kAmple, SessionBus::Service},
      {"200,000 names, big-endian", long_list_big, kAmple, SessionBus::Service},
      {"200,000 names, no service", long_list_without, kAmple, SessionBus::NoService},
      {"wrong reply types", script(Login::Accept, Calls::WrongTypes), kAmple,
       SessionBus::WrongReply},
      {"error replies", script(Login::Accept, Calls::Error), kAmple, SessionBus::ErrorReply},
      {"Hello, then closed", script(Login::Accept, Calls::CloseAfterHello), kAmple,
       SessionBus::Closed},
      {"no line end ever", script(Login::Endless), kAmple, SessionBus::Garbled},
      {"DATA lines without end", script(Login::EndlessData), kAmple, SessionBus::Garbled},
      {"rejected", script(Login::Reject), kAmple, SessionBus::Refused},
      {"one byte at a time", trickle, milliseconds(300), SessionBus::Silent},
      {"late, within the limit", in_time, kAmple, SessionBus::NoService},
      {"late, past the limit", too_late, milliseconds(300), SessionBus::Silent},
  };
  fakes::TempFolder dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeBus bus(dir / ("bus" + std::to_string(n++)), c.script);
    ASSERT_TRUE(bus.listening());
    const auto start = Clock::now();
    const auto answer = ask_session_bus(bus.bus_address(), c.limit);
    // Measured around the whole call, so connecting, login and replies share the one limit.
    EXPECT_LT(Clock::now() - start, c.limit + kSlack);
    EXPECT_EQ(answer.bus, c.bus);
    // An address comes back only when the bus gave a usable answer, even if that answer is that it
    // has no such service.
    const bool answered = c.bus == SessionBus::Service || c.bus == SessionBus::NoService;
    EXPECT_EQ(answer.address, answered ? bus.bus_address() : "");
    // The probe hung up: nothing is left reading from the bus.
    EXPECT_TRUE(bus.wait_ended(1, kAmple));
    // One connection in all: the probe did not try again after a bad answer.
    EXPECT_EQ(bus.lifetimes().size(), 1u);
  }
}

TEST(BusProbe, AddressesThatReachNoBusAreToldApart) {
  fakes::TempFolder dir;
  std::ofstream(dir / "file") << "not a socket";
  // Bound but not listening: a connection is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof local;
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&local), &size), 0);
  const std::string port = std::to_string(ntohs(local.sin_port));
  fakes::FakeBus bus(dir / "bus", script(Login::Accept));
  ASSERT_TRUE(bus.listening());
  struct Case {
    std::string address;
    SessionBus bus;
  };
  // Absent means that an address could be understood but not reached, Invalid that there was
  // nothing to dial. The path of 200 characters doesn't fit a Unix socket address and 99999 is no
  // port. In a list, elements are tried in turn and unusable ones passed over; a single one that
  // was dialled in vain is enough to make the whole list Absent.
  const Case cases[] = {
      {"unix:path=" + (dir / "missing").string(), SessionBus::Absent},
      {"unix:path=" + (dir / "file").string(), SessionBus::Absent},
      {"unix:path=" + dir.path().string(), SessionBus::Absent},
      {"tcp:host=127.0.0.1,port=" + port, SessionBus::Absent},
      {"tcp:host=localhost,port=" + port + ",family=ipv4", SessionBus::Absent},
      {"garbage", SessionBus::Invalid},
      {"unixexec:path=/bin/true", SessionBus::Invalid},
      {";;;;", SessionBus::Invalid},
      {"unix:path=/" + std::string(200, 'x'), SessionBus::Invalid},
      {"unix:path=%zz", SessionBus::Invalid},
      {"unix:tmpdir=/tmp", SessionBus::Invalid},
      {"tcp:host=127.0.0.1,port=99999", SessionBus::Invalid},
      {"autolaunch:", SessionBus::Invalid},
      {"unix:path=/nonexistent;autolaunch:", SessionBus::Absent},
      {"autolaunch:;" + bus.bus_address(), SessionBus::NoService},
      {"unix:path=/nonexistent;garbage;" + bus.bus_address(), SessionBus::NoService},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask_session_bus(c.address, kAmple).bus, c.bus) << c.address;
  }
  // The element that answered, alone: nothing later dials the others.
  EXPECT_EQ(
      ask_session_bus("unix:path=/nonexistent;autolaunch:;" + bus.bus_address(), kAmple).address,
      bus.bus_address());
  ::close(closed);
}

// A real bus daemon with a configuration of its own, listening at `listen`; the secret
// service can be started on it when `secrets_activatable`. Stopped with the object.
class RealBus {
 public:
  RealBus(const fs::path& dir, const std::string& listen, bool secrets_activatable) {
    fs::create_directories(dir / "services");
    if (secrets_activatable) {
      // /bin/false could never provide the service, so a verdict of Service rests on the bus
      // listing the name as one it can start.
      std::ofstream(dir / "services" / "secrets.service")
          << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n";
    }
    std::ofstream(dir / "bus.conf")
        << "<busconfig><type>session</type><listen>" << listen
        << "</listen><auth>EXTERNAL</auth><servicedir>" << (dir / "services").string()
        << "</servicedir><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
           "</policy></busconfig>";
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string config = "--config-file=" + (dir / "bus.conf").string();
    // The daemon inherits the pipe's writing end under this number and writes its address there
    // once it is listening.
    const std::string print = "--print-address=" + std::to_string(out[1]);
    pid_ = ::fork();
    // The child must leave through _exit when the daemon can't be started; otherwise a second copy
    // of the test program would go on running.
    if (pid_ == 0) {
      ::close(out[0]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", print.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // Reading up to the line end also waits for the daemon to be ready. The parent has closed its
    // own writing end, so if the daemon dies the read ends and the address stays empty, which the
    // test reports.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  // A copy would stop and wait for the same process a second time.
  RealBus(const RealBus&) = delete;
  RealBus& operator=(const RealBus&) = delete;
  ~RealBus() {
    // After a failed pipe or fork pid_ is -1, and kill with -1 would signal every process the user
    // may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST(BusProbe, ARealBusDaemonIsUnderstood) {
  // Only the daemon's presence is tested, so machines without one skip the test instead of failing
  // it.
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  struct Case {
    bool abstract;
    bool activatable;
  };
  for (const auto& c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "abstract " << c.abstract << ", activatable " << c.activatable);
    const bool activatable = c.activatable;
    fakes::TempFolder dir;
    RealBus bus(dir.path(),
                (c.abstract ? "unix:abstract=" : "unix:path=") + (dir / "socket").string(),
                activatable);
    ASSERT_FALSE(bus.address().empty()) << "the bus did not start";
    const auto answer = ask_session_bus(bus.address(), kAmple);
    EXPECT_EQ(answer.bus, activatable ? SessionBus::Service : SessionBus::NoService);
    // Compared with what the daemon printed and not with the listen string, as the daemon adds its
    // own identifier to the address.
    EXPECT_EQ(answer.address, bus.address());
  }
}

}  // namespace

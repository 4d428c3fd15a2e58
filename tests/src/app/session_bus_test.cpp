// The real program on an X display of its own, with no session bus, one that never answers or
// one that misbehaves in any other way: its window appears, its memory stays bounded, it says
// what the bus did, and nothing it starts, or has started for it, outlives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keychain/bus_probe.h"
#include "fakes/fake_bus.h"
#include "fakes/mute_socket.h"
#include "fakes/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Reads from fd up to the end of its first line; false when the stream ends first.
bool read_line(int fd, std::string& line) {
  char c = 0;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// The live processes whose parent is this one, apart from `except`.
std::vector<std::string> children_except(pid_t except) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces, so read after its closing bracket.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != ::getpid() || std::stoi(name) == except) continue;
    // A zombie has ended; it only waits to be reaped.
    if (state == 'Z') {
      ::waitpid(std::stoi(name), nullptr, WNOHANG);
      continue;
    }
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string words;
    std::getline(cmdline, words, '\n');
    for (auto& ch : words) ch = ch == '\0' ? ' ' : ch;
    found.push_back(name + " " + state + " " + words);
  }
  return found;
}

// Starts a program with exactly this environment; its standard error goes to err_fd and its
// standard output to out_fd when given. Everything is prepared before the fork: the child
// only execs.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int err_fd,
            int out_fd = -1) {
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
  ::execve(args[0], args.data(), vars.data());
  ::_exit(127);
}

// Far below the two minutes a bus that never answers once held the window back, far above
// what a start takes on a busy machine.
constexpr auto kFirstFrameBound = std::chrono::seconds(60);

// What one run of the program showed.
struct Started {
  bool drawn = false;  // its first frame was drawn within the bound
  std::string log;     // its standard error, up to its end
};

// The most memory the process has held so far, in KiB; 0 when it cannot be read.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A display of its own for the program; whatever the processes started here leave behind
// becomes a child of the test rather than of init, so it can be counted, and only it.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TARVIK_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    program_ = fs::path(build) / "tarvik";
    ASSERT_EQ(::access(program_.c_str(), X_OK), 0) << program_;
    const std::string xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::create_directories(dir_ / "assets");

    // Announced once it accepts clients.
    int display_pipe[2];
    ASSERT_EQ(::pipe(display_pipe), 0);
    server_ = spawn({xvfb, "-displayfd", std::to_string(display_pipe[1]), "-nolisten", "tcp",
                     "-screen", "0", "1024x768x24"},
                    {"PATH=" + path()}, -1);
    ::close(display_pipe[1]);
    const bool announced = read_line(display_pipe[0], display_);
    ::close(display_pipe[0]);
    ASSERT_TRUE(announced) << "Xvfb did not start";
  }

  void TearDown() override {
    if (server_ < 0) return;
    for (const auto& process : end_left_behind()) {
      ADD_FAILURE() << "outlived the program: " << process;
    }
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  static std::string path() {
    const char* value = std::getenv("PATH");
    return value ? value : "/usr/bin";
  }

  // Runs the program as it runs on a desktop with `extra` in its environment until its first
  // frame is drawn (the window is up, start-up is over), it ends, or the bound passes; then
  // stops it. Its frame probe writes into a pipe, so the first frame is an event here.
  // `shown` runs once the window is up, while the program still runs.
  Started start(const std::vector<std::string>& extra,
                const std::function<void(pid_t)>& shown = {}) {
    Started result;
    const auto frames = dir_ / "frames";
    fs::remove(frames);
    if (::mkfifo(frames.c_str(), 0600) != 0) return result;
    // Read and write: the pipe never reads as ended while the program opens and closes it.
    const int frame_fd = ::open(frames.c_str(), O_RDWR | O_CLOEXEC);
    int err_pipe[2];
    if (frame_fd < 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    std::vector<std::string> env = {"PATH=" + path(),
                                    "HOME=" + dir_.path().string(),
                                    "DISPLAY=:" + display_,
                                    "QT_QPA_PLATFORM=xcb",
                                    "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                    "QLM_CONFIG_DIR=" + (dir_ / "tarvik").string(),
                                    "QLM_CACHE_DIR=" + (dir_ / "tarvik-cache").string(),
                                    "QLM_ASSETS=" + (dir_ / "assets").string(),
                                    "QLM_PERF_FILE=" + frames.string(),
                                    "QLM_UPDATE_URL=http://127.0.0.1:9/latest.json",
                                    "QLM_MASTERS_API=http://127.0.0.1:9/v1/masters"};
    env.insert(env.end(), extra.begin(), extra.end());
    const pid_t app = spawn({program_}, env, err_pipe[1]);
    ::close(err_pipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + kFirstFrameBound;
    std::string perf;
    bool ended = false;
    while (!result.drawn && !ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fds[2] = {{frame_fd, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      if (fds[0].revents & POLLIN) {
        const auto n = ::read(frame_fd, chunk, sizeof chunk);
        if (n > 0) perf.append(chunk, static_cast<std::size_t>(n));
        result.drawn = perf.find("\"firstFrame\"") != std::string::npos;
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const auto n = ::read(err_pipe[0], chunk, sizeof chunk);
        if (n > 0) result.log.append(chunk, static_cast<std::size_t>(n));
        ended = n <= 0;
      }
    }
    if (result.drawn && shown) shown(app);
    ::kill(app, SIGTERM);
    ::waitpid(app, nullptr, 0);
    // What it wrote before it ended; a process it left behind may hold the pipe open.
    ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) {
      result.log.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(err_pipe[0]);
    ::close(frame_fd);
    return result;
  }

  // Processes started here that still ran, the display apart; they are ended.
  std::vector<std::string> end_left_behind() const {
    const auto left = children_except(server_);
    for (const auto& process : left) {
      const pid_t pid = std::stoi(process);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return left;
  }

  fakes::TempFolder dir_;

 private:
  std::string program_;
  std::string display_;
  pid_t server_ = -1;
};

// Reads fd into `text` until it holds `wanted`, the stream ends or the bound passes.
bool read_until(int fd, std::string& text, std::string_view wanted,
                std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (text.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const auto n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// A private session bus that starts no services, with a monitor that prints every message
// sent on it; both are stopped with the object.
class WatchedBus {
 public:
  explicit WatchedBus(const fs::path& dir) {
    const auto config = dir / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path="
                          << (dir / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    int address_pipe[2];
    if (::pipe(address_pipe) != 0) return;
    daemon_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                     "--print-address=" + std::to_string(address_pipe[1])},
                    {}, -1);
    ::close(address_pipe[1]);
    read_line(address_pipe[0], address_);
    ::close(address_pipe[0]);
    int monitor_pipe[2];
    if (address_.empty() || ::pipe2(monitor_pipe, O_CLOEXEC) != 0) return;
    monitor_ = spawn({"/usr/bin/dbus-monitor", "--address", address_}, {}, -1, monitor_pipe[1]);
    ::close(monitor_pipe[1]);
    monitor_fd_ = monitor_pipe[0];
    // The monitor is watching once it has said hello to the bus.
    if (!read_until(monitor_fd_, seen_, "member=NameAcquired", kFirstFrameBound)) address_.clear();
  }
  WatchedBus(const WatchedBus&) = delete;
  WatchedBus& operator=(const WatchedBus&) = delete;
  ~WatchedBus() {
    for (pid_t pid : {monitor_, daemon_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (monitor_fd_ >= 0) ::close(monitor_fd_);
  }

  // Empty when the bus or its monitor did not start.
  const std::string& address() const { return address_; }
  // Whether a message holding `text` was seen on the bus within the bound.
  bool saw(std::string_view text) {
    return monitor_fd_ >= 0 && read_until(monitor_fd_, seen_, text, kFirstFrameBound);
  }

 private:
  pid_t daemon_ = -1;
  pid_t monitor_ = -1;
  int monitor_fd_ = -1;
  std::string address_;
  std::string seen_;
};

TEST_F(Program, WithoutASessionBusItStartsNoBusThatOutlivesIt) {
  const Started shown = start({"QLM_NO_KEYCHAIN=1"});
  EXPECT_TRUE(shown.drawn) << "no first frame: " << shown.log;
}

TEST_F(Program, ABusThatNeverAnswersLeavesTheWindowAndNoKeychain) {
  const fakes::MuteSocket bus(dir_ / "mute-bus");
  ASSERT_TRUE(bus.listening());
  const Started shown = start({"DBUS_SESSION_BUS_ADDRESS=" + bus.bus_address()});
  EXPECT_TRUE(shown.drawn) << "no first frame within " << kFirstFrameBound.count()
                           << " s: " << shown.log;
  EXPECT_NE(shown.log.find("no keychain is available"), std::string::npos) << shown.log;
}

TEST_F(Program, ABusThatAnswersStaysForAccessibility) {
  for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-monitor"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool;
  }
  WatchedBus bus(dir_.path());
  ASSERT_FALSE(bus.address().empty()) << "the bus did not start";
  const Started shown = start({"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QLM_NO_KEYCHAIN=1"});
  EXPECT_TRUE(shown.drawn) << "no first frame: " << shown.log;
  EXPECT_EQ(shown.log.find("did not answer"), std::string::npos) << shown.log;
  // Qt's accessibility bridge looks for the accessibility bus on the session bus.
  EXPECT_TRUE(bus.saw("\"org.a11y.Bus\"")) << "the window never asked the bus";
}

// Each bus below once took the program down, held memory without bound, left a process
// behind or named the wrong reason. The probe has the real limit here.
TEST_F(Program, AMisbehavingBusLeavesTheWindowAndSaysWhatItDid) {
  using Login = fakes::FakeBus::Login;
  using Calls = fakes::FakeBus::Calls;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    fakes::FakeBus::Script script;
    std::string address;  // "{bus}" stands for the fake bus's own
    const char* note;     // how the log line says what happened; nullptr: no line
  };
  auto with = [](Login login, Calls calls = Calls::Answer) {
    fakes::FakeBus::Script s;
    s.login = login;
    s.calls = calls;
    return s;
  };
  auto long_list = with(Login::Accept);
  long_list.activatable = 200000;
  auto in_time = with(Login::Accept);
  in_time.late = milliseconds(2900);
  auto too_late = with(Login::Accept);
  too_late.late = milliseconds(3100);
  const char* silent = "did not answer within 3 s";
  const char* garbled = "answered in something other than the bus protocol";
  const Case cases[] = {
      {"wrong reply types", with(Login::Accept, Calls::WrongTypes), "{bus}",
       "answered a call with a reply of the wrong type"},
      {"Hello, then closed", with(Login::Accept, Calls::CloseAfterHello), "{bus}",
       "closed the connection"},
      {"no line end ever", with(Login::Endless), "{bus}", garbled},
      {"DATA lines without end", with(Login::EndlessData), "{bus}", garbled},
      {"one byte a second", with(Login::Trickle), "{bus}", silent},
      {"rejected", with(Login::Reject), "{bus}", "refused the login"},
      {"error replies", with(Login::Accept, Calls::Error), "{bus}",
       "answered a call with an error"},
      {"200,000 names", long_list, "{bus}", nullptr},
      {"2.9 s late", in_time, "{bus}", nullptr},
      {"3.1 s late", too_late, "{bus}", silent},
      {"a list with autolaunch", with(Login::Accept),
       "unix:path=/nonexistent;autolaunch:", "has nothing listening at its address"},
      {"no address", with(Login::Accept), "garbage", "address is not valid"},
      // The bus libraries under the window would dial the first element and start a bus.
      {"autolaunch before the bus", with(Login::Accept), "autolaunch:;{bus}", nullptr},
  };
  // Several times what the window takes; a reader without bound passes it within a second.
  // AddressSanitizer's shadow and quarantine add a few hundred MiB of their own.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kPeakBound = 1024 * 1024;
#else
  constexpr long kPeakBound = 256 * 1024;
#endif
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeBus bus(dir_ / ("bus" + std::to_string(n++)), c.script);
    ASSERT_TRUE(bus.listening());
    bool hung_up = false;
    long peak = 0;
    std::string address = c.address;
    const auto named = address.find("{bus}");
    if (named != std::string::npos) address.replace(named, 5, bus.bus_address());
    const Started shown = start({"DBUS_SESSION_BUS_ADDRESS=" + address}, [&](pid_t app) {
      // The probe has hung up while the program runs on: nothing is left reading.
      hung_up = named == std::string::npos || bus.wait_ended(1, std::chrono::seconds(10));
      peak = peak_kib(app);
    });
    EXPECT_TRUE(shown.drawn) << "no first frame: " << shown.log;
    EXPECT_TRUE(hung_up) << "the probe still holds the bus";
    EXPECT_EQ(end_left_behind(), std::vector<std::string>{});
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kPeakBound);
    const auto lifetimes = bus.lifetimes();
    if (named != std::string::npos && !lifetimes.empty()) {
      EXPECT_LT(lifetimes.front(), qlm_core::keychain::kBusProbeLimit + std::chrono::seconds(2));
    }
    const auto line = shown.log.find("[keychain] the session bus");
    if (c.note) {
      EXPECT_NE(
          shown.log.find(std::string("the session bus ") + c.note + ": no keychain is available"),
          std::string::npos)
          << shown.log;
    } else {
      EXPECT_EQ(line, std::string::npos) << shown.log;
    }
  }
}

}  // namespace

// The real program on an X display of its own, with no session bus named: nothing it starts,
// or has started for it, may outlive it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Starts a program with exactly this environment; its standard error goes to err_fd when
// one is given. Everything is prepared before the fork: the child only execs.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int err_fd) {
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  ::execve(args[0], args.data(), vars.data());
  ::_exit(127);
}

TEST(SessionBus, TheProgramStartsNoBusThatOutlivesIt) {
  const char* build = std::getenv("TARVIK_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string program = fs::path(build) / "tarvik";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  const std::string xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  // Whatever the processes started here leave behind becomes a child of this process
  // rather than of init, so it can be counted, and only it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  fakes::TempFolder dir;
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  fs::create_directories(dir / "assets");
  const char* path = std::getenv("PATH");

  // A display of its own, announced once it accepts clients.
  int display_pipe[2];
  ASSERT_EQ(::pipe(display_pipe), 0);
  const pid_t server = spawn({xvfb, "-displayfd", std::to_string(display_pipe[1]), "-nolisten",
                              "tcp", "-screen", "0", "1024x768x24"},
                             {"PATH=" + std::string(path ? path : "/usr/bin")}, -1);
  ::close(display_pipe[1]);
  std::string display;
  const bool announced = read_line(display_pipe[0], display);
  ::close(display_pipe[0]);
  ASSERT_TRUE(announced) << "Xvfb did not start";

  // The program, as it runs on a desktop with no session bus and no keychain. Its frame
  // probe writes into a pipe, so the first frame drawn (the window is up, start-up is over)
  // is an event here; its standard error ends if it stops early.
  const auto frames = dir / "frames";
  ASSERT_EQ(::mkfifo(frames.c_str(), 0600), 0);
  // Read and write: the pipe never reads as ended while the program opens and closes it.
  const int frame_fd = ::open(frames.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(frame_fd, 0);
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const pid_t app = spawn(
      {program},
      {"PATH=" + std::string(path ? path : "/usr/bin"), "HOME=" + dir.path().string(),
       "DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + (dir / "run").string(),
       "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
       "QLM_CONFIG_DIR=" + (dir / "tarvik").string(),
       "QLM_CACHE_DIR=" + (dir / "tarvik-cache").string(),
       "QLM_ASSETS=" + (dir / "assets").string(), "QLM_NO_KEYCHAIN=1",
       "QLM_PERF_FILE=" + frames.string(), "QLM_UPDATE_URL=http://127.0.0.1:9/latest.json",
       "QLM_MASTERS_API=http://127.0.0.1:9/v1/masters"},
      err_pipe[1]);
  ::close(err_pipe[1]);
  std::string perf, log;
  bool drawn = false, ended = false;
  while (!drawn && !ended) {
    pollfd fds[2] = {{frame_fd, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    char chunk[4096];
    if (fds[0].revents & POLLIN) {
      const auto n = ::read(frame_fd, chunk, sizeof chunk);
      if (n > 0) perf.append(chunk, static_cast<std::size_t>(n));
      drawn = perf.find("\"firstFrame\"") != std::string::npos;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const auto n = ::read(err_pipe[0], chunk, sizeof chunk);
      if (n > 0) log.append(chunk, static_cast<std::size_t>(n));
      ended = n <= 0;
    }
  }
  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  ::close(err_pipe[0]);
  ::close(frame_fd);
  EXPECT_TRUE(drawn) << "the program stopped before its first frame: " << log;

  const auto left = children_except(server);
  for (const auto& process : left) ADD_FAILURE() << "outlived the program: " << process;
  for (const auto& process : left) {
    const pid_t pid = std::stoi(process);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace

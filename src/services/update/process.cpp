/*
 * Starts other programs through posix_spawn, either waiting for their result or leaving them to
 * run. Both ways refuse an empty argument list, turn strings into a null-terminated pointer array
 * and describe the child's descriptors in a file-action list that is applied before the program
 * begins. The waiting way also merges an environment, drains a pipe to its end and only then reaps
 * the child. The detached way returns as soon as the start has succeeded or failed.
 */
#include "services/update/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <string_view>

extern char** environ;

namespace services::update::process {

namespace {

// The pointers borrow the strings' own storage, so `argv` must outlive the result and stay
// unchanged. The closing null marks the end for posix_spawn.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::error_code errno_code(int e) {
  return std::error_code(e, std::generic_category());
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("status: {}", status);
}

}  // namespace

qlm_core::Result<Finished, std::error_code> run_captured(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& env) {
  if (argv.empty()) return errno_code(EINVAL);
  // This process's environment with the given names replaced.
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // The "=" must follow the name directly: with PATH given, "PATH=/bin" is dropped while
    // "PATHEXT=x" stays.
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& pair) {
      return entry.size() > pair.first.size() && entry.starts_with(pair.first) &&
             entry[pair.first.size()] == '=';
    });
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  auto envp = c_argv(entries);
  int out[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 puts on
  // descriptor 1 does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return errno_code(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  auto args = c_argv(argv);
  // posix_spawn returns its error number instead of setting errno, and takes args[0] as a path
  // without searching PATH.
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return errno_code(rc);
  }
  Finished done;
  char buffer[4096];
  // End of file needs every write end closed, this process's own included. Reading comes before
  // waiting because a child facing a full pipe would never exit.
  for (;;) {
    auto n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  done.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  done.status = status_text(status);
  return done;
}

qlm_core::Result<void, std::error_code> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return errno_code(EINVAL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // In a new session the child has no controlling terminal, so a hangup of this one's terminal
  // does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  auto args = c_argv(argv);
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return errno_code(rc);
  return qlm_core::Ok{};
}

}  // namespace services::update::process

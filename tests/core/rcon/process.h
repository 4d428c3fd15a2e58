/*
 * Helpers for tests that run an installed program and look at what it printed. The usual order is
 * find_program for the full path, then run_process, which sends the child's output to files in a
 * TempDir, waits for it to end and reads the files back. The temporary folder goes away with its
 * object, so results are copied out as strings first.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace rcon_test {

struct ProcessResult {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A fresh folder under the system temp folder, removed by the destructor.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rcon-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in pattern. On failure the path stays
    // empty, and the destructor then has nothing to remove.
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty string.
inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first executable of that name on PATH.
inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH means the current folder.
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Runs argv with the environment changed by set ("NAME=value") and unset ("NAME"), and
// collects what it printed. The child gets no terminal input.
inline ProcessResult run_process(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& set = {},
                                 const std::vector<std::string>& unset = {}) {
  TempDir dir;
  const auto out = dir.path() / "out";
  const auto err = dir.path() / "err";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    // Variables named in set are dropped here and added again after the loop, so the child sees
    // one value for each. With HOME=/tmp in set, the inherited HOME entry is left out.
    for (const auto& s : set) drop |= s.substr(0, s.find('=')) == name;
    for (const auto& u : unset) drop |= u == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  // These pointers lead into the strings of env, so env must not change from here on. The list has
  // to end with a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading from /dev/null gives end of file at once, so a child that asks for input does not
  // hang.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files, unlike pipes, do not fill up, so a child that prints a lot cannot block while the
  // parent just waits for it to exit.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ProcessResult result;
  // There is no PATH search here, so argv has to start with a path to the program. If the spawn
  // fails, status stays -1.
  if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and also gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

}  // namespace rcon_test

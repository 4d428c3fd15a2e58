#include "core/keychain/secret_service_store.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/keychain/system.h"
#include "fakes/temp_folder.h"

namespace {

using qlm_core::keychain::SecretServiceStore;

// Runs fn in a child process with its own environment; its exit code.
template <typename F>
int in_child(F fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A listening socket at `path` that accepts nothing itself, or -1.
int listen_unix(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SecretService, WithoutASessionBusNoBusIsLaunched) {
  fakes::TempFolder dir;
  // A stand-in for the bus launcher that only leaves a mark.
  const auto launcher = dir.path() / "dbus-launch";
  const auto mark = dir.path() / "launched";
  std::ofstream(launcher) << "#!/bin/sh\n: > '" << mark.string() << "'\nexit 1\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  const int code = in_child([&] {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus library launches a bus only for a display.
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("PATH", dir.path().c_str(), 1);
    return SecretServiceStore::available() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(SecretService, ABusThatNeverAnswersLeavesTheSessionOnlyStore) {
  fakes::TempFolder dir;
  // The kernel completes each connection to a listening socket; nothing ever answers.
  const auto socket_path = dir.path() / "mute-bus";
  const int listener = listen_unix(socket_path);
  ASSERT_GE(listener, 0);
  const int code = in_child([&] {
    // A probe without a limit would hang here; the alarm ends the child instead.
    ::alarm(60);
    ::unsetenv("QLM_NO_KEYCHAIN");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);
    if (SecretServiceStore::available(std::chrono::milliseconds(50))) return 1;
    // Every later user gets the same answer at once: the store kept for this session.
    if (SecretServiceStore::available()) return 2;
    return qlm_core::keychain::system_store()->lasting() ? 3 : 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "the probe hung" : "");
  ::close(listener);
}

TEST(SecretService, ASessionBusIsNamedByTheAddressOrTheRuntimeSocket) {
  fakes::TempFolder dir;
  const auto socket_path = dir.path() / "bus";
  const int listener = listen_unix(socket_path);
  ASSERT_GE(listener, 0);
  struct Case {
    const char* address;  // nullptr: unset
    bool socket;          // XDG_RUNTIME_DIR holds the bus socket
    bool named;
  };
  const Case cases[] = {
      {nullptr, false, false},
      {"", false, false},
      {"autolaunch:", false, false},
      {"unix:path=/run/user/1000/bus", false, true},
      {nullptr, true, true},
      {"autolaunch:", true, false},  // the address wins, and it would launch a bus
      {"disabled:", false, false},
      {"disabled:", true, false},
  };
  for (const auto& c : cases) {
    const int code = in_child([&] {
      if (c.address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
      } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      }
      ::setenv("XDG_RUNTIME_DIR", c.socket ? dir.path().c_str() : "/nonexistent-runtime", 1);
      return SecretServiceStore::session_bus_named() ? 1 : 0;
    });
    EXPECT_EQ(code, c.named ? 1 : 0) << (c.address ? c.address : "(unset)") << " " << c.socket;
  }
  ::close(listener);
}

}  // namespace

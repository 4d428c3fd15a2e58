#include "core/keychain/secret_service_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/keychain/system.h"
#include "fakes/mute_socket.h"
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
    if (SecretServiceStore::session_bus() != SecretServiceStore::Bus::Unnamed) return 2;
    return SecretServiceStore::available() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(SecretService, ABusThatNeverAnswersLeavesTheSessionOnlyStore) {
  fakes::TempFolder dir;
  // The kernel completes each connection to a listening socket; nothing ever answers.
  const fakes::MuteSocket bus(dir.path() / "mute-bus");
  ASSERT_TRUE(bus.listening());
  const int code = in_child([&] {
    // A probe without a limit would hang here; the alarm ends the child instead.
    ::alarm(60);
    ::unsetenv("QLM_NO_KEYCHAIN");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.bus_address().c_str(), 1);
    if (SecretServiceStore::available(std::chrono::milliseconds(50))) return 1;
    // Every later user gets the same answer at once: the store kept for this session.
    if (SecretServiceStore::available()) return 2;
    if (SecretServiceStore::session_bus() != SecretServiceStore::Bus::Silent) return 4;
    return qlm_core::keychain::system_store()->lasting() ? 3 : 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "the probe hung" : "");
}

// A bus that fails at once is told apart from one that is silent, and costs no wait.
TEST(SecretService, ABusThatClosesOrSpeaksNoBusProtocolIsToldApart) {
  using Bus = SecretServiceStore::Bus;
  using Mode = fakes::RudeSocket::Mode;
  fakes::TempFolder dir;
  struct Case {
    const char* name;
    std::optional<Mode> mode;  // none: nothing listens there
    Bus bus;
  };
  const Case cases[] = {
      {"closing-bus", Mode::Close, Bus::Closed},
      {"nobody-listens", std::nullopt, Bus::Absent},
      {"junk-bus", Mode::Junk, Bus::Garbled},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / c.name;
    const int code = in_child([&] {
      ::alarm(60);
      // Made here, not before the fork: a fork while another thread starts can leave the
      // child holding a lock nobody releases.
      if (c.mode && !(new fakes::RudeSocket(path, *c.mode))->listening()) return 99;
      ::unsetenv("QLM_NO_KEYCHAIN");
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
      // A limit no failure here comes near: a wrong verdict is not a slow machine.
      return static_cast<int>(SecretServiceStore::session_bus(std::chrono::seconds(30)));
    });
    EXPECT_EQ(code, static_cast<int>(c.bus)) << c.name;
  }
}

TEST(SecretService, ASessionBusIsNamedByTheAddressOrTheRuntimeSocket) {
  fakes::TempFolder dir;
  const fakes::MuteSocket bus(dir.path() / "bus");
  ASSERT_TRUE(bus.listening());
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
      {"unix:path=/nonexistent;autolaunch:", false, true},
      {"autolaunch:;disabled:", false, false},
      {"garbage", false, true},
      {";;;;", false, true},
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
}

}  // namespace

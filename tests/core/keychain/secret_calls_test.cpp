#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/keychain/secret_calls.h"
#include "core/keychain/secret_service_store.h"
#include "core/keychain/system.h"
#include "core/runtime/runtime.h"
#include "core/steam/key.h"
#include "fakes/secret_service.h"
#include "fakes/temp_folder.h"

namespace {

using fakes::SecretService;
using qlm_core::keychain::Failure;
using qlm_core::keychain::SecretServiceStore;
using qlm_core::keychain::secret_calls::kMaxPending;
using namespace std::chrono_literals;

// Runs fn in a child process, so each case meets a fresh bus library; its exit code, or -1
// when it did not exit by itself (a signal, or the alarm of a call that hung).
template <typename F>
int in_fresh_child(F fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(30);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The keychain of the child is the fake's.
void use_bus(const SecretService& fake) {
  ::unsetenv("QLM_NO_KEYCHAIN");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", fake.address().c_str(), 1);
}

constexpr char kService[] = "com.vantro.tarvik";
constexpr char kAccount[] = "test-calls";

// A keychain that never answers in time costs the caller its limit, no more; an answer after
// the limit is dropped and the next call gets its own.
TEST(SecretCalls, EveryCallEndsWithinItsLimit) {
  struct Case {
    const char* name;
    SecretService::Mode mode;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {"prompt-never-completes", SecretService::Mode::PromptNeverCompletes, {}},
      {"silent", SecretService::Mode::Silent, {}},
      {"late", SecretService::Mode::Late, 1500ms},
  };
  for (const auto& c : cases) {
    const int code = in_fresh_child([&] {
      SecretService fake(c.mode, c.delay);
      if (!fake.running()) return 90;
      use_bus(fake);
      SecretServiceStore store(200ms);
      const auto started = std::chrono::steady_clock::now();
      auto got = store.get(kService, kAccount);
      const auto took = std::chrono::steady_clock::now() - started;
      if (got.ok()) return 1;
      if (got.error().kind != Failure::Kind::TimedOut) {
        std::fprintf(stderr, "%s: %s\n", c.name, got.error().text.c_str());
        return 2;
      }
      // Far below the bus library's own 25 s; only a call with no limit comes near it.
      if (took > 10s) return 3;
      if (c.mode != SecretService::Mode::Late) return 0;
      SecretServiceStore patient(30s);
      auto again = patient.get(kService, kAccount);
      if (!again.ok()) {
        std::fprintf(stderr, "%s again: %s\n", c.name, again.error().text.c_str());
        return 4;
      }
      return *again == SecretService::kSecret ? 0 : 5;
    });
    EXPECT_EQ(code, 0) << c.name << (code == -1 ? ": the call hung" : "");
  }
}

// Quitting ends a Steam key read whose unlock prompt nobody answers at once, and every
// later call too, so the runtime's pool can be joined.
TEST(SecretCalls, CancellingEndsAPendingCallAtOnce) {
  const int code = in_fresh_child([] {
    SecretService fake(SecretService::Mode::PromptNeverCompletes);
    if (!fake.running()) return 90;
    use_bus(fake);
    auto store = std::make_shared<SecretServiceStore>(60s);
    qlm_core::runtime::Runtime runtime(1, 2);
    auto read =
        asio::co_spawn(runtime.executor(), qlm_core::steam::key::get(store, 60s), asio::use_future);
    if (!fake.wait_for_call("Prompt", 30s)) return 1;
    qlm_core::keychain::cancel_all();
    auto got = read.get();
    if (got.ok() || got.error().text() != "keychain error: the keychain call did not finish") {
      return 2;
    }
    auto later = store->get(kService, kAccount);
    if (later.ok() || later.error().kind != Failure::Kind::Cancelled) return 3;
    // What the quit does last: the pool has nothing left to wait for.
    runtime.shutdown();
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "the call hung" : "");
}

// Calls that the keychain never ends are bounded: past kMaxPending a call fails at once
// instead of adding to them.
TEST(SecretCalls, UnansweredCallsAreBounded) {
  const int code = in_fresh_child([] {
    SecretService fake(SecretService::Mode::PromptNeverCompletes);
    if (!fake.running()) return 90;
    use_bus(fake);
    SecretServiceStore store(60s);
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < kMaxPending; ++i) {
      calls.emplace_back([&] { (void)store.get(kService, kAccount); });
    }
    if (!fake.wait_for_calls("Prompt", kMaxPending, 30s)) return 1;
    auto one_more = store.get(kService, kAccount);
    const bool refused = !one_more.ok() && one_more.error().kind == Failure::Kind::TimedOut;
    qlm_core::keychain::cancel_all();
    for (auto& call : calls) call.join();
    return refused ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "the call past the bound waited" : "");
}

// A bus that goes away while a call waits on it ends the call, not the program; the memory
// store takes over for the rest of the run, told once.
TEST(SecretCalls, ABusThatGoesAwayLeavesTheMemoryStore) {
  fakes::TempFolder dir;
  const auto log = dir / "stderr";
  const int code = in_fresh_child([&] {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    SecretService fake(SecretService::Mode::PromptNeverCompletes);
    if (!fake.running()) return 90;
    use_bus(fake);
    auto store = qlm_core::keychain::system_store();
    std::optional<qlm_core::Result<std::string, Failure>> got;
    std::thread call([&] { got = store->get(kService, kAccount); });
    if (!fake.wait_for_call("Prompt", 30s)) return 1;
    fake.kill_bus();
    call.join();
    if (got->ok() || got->error().text != "the session bus closed the connection") return 2;
    if (store->lasting()) return 3;
    if (!store->set(kService, kAccount, "kept").ok()) return 4;
    if (store->get(kService, kAccount).value_or("") != "kept") return 5;
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "ended by a signal" : "");
  const std::string said = dir.read("stderr");
  const std::string line =
      "[keychain] the session bus closed the connection: no keychain is available, keys and "
      "passwords are kept for this session only\n";
  // The bus library may add warnings of its own; the app tells it once.
  std::size_t told = 0;
  for (auto at = said.find("[keychain]"); at != std::string::npos;
       at = said.find("[keychain]", at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 1u) << said;
  EXPECT_NE(said.find(line), std::string::npos) << said;
}

}  // namespace

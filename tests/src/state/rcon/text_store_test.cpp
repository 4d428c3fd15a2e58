/*
 * Checks the text helpers for RCON output and errors, the background jobs that save and remove
 * passwords, and the password stores behind them. The text tests are tables of input and expected
 * result. The job tests put a store with a gate behind a thread pool, start jobs by account, and
 * then compare either the recorded calls or the captured standard error. The store tests run the
 * same steps on a keychain-backed and an in-memory store, and check which kind the environment
 * variable selects.
 */
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/keychain/memory_store.h"
#include "rcon_fixture.h"
#include "state/rcon/password_store.h"
#include "state/rcon/text.h"
#include "support/env_var.h"

namespace {

using namespace rcon_test;
using state::rcon::friendly_error;
using state::rcon::split_output;

TEST(RconText, SplitOutput) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Blank lines go from the end but stay in the middle: "one\n\ntwo" keeps its empty line,
  // "word\r\n\r\n" does not. Control characters vanish, so the b and c of the last case join to
  // "bc". Its line holding just \x02 still counts as a line and comes out empty, so the end is
  // trimmed before control characters are dropped. The literal is split after \x85 because a hex
  // escape would swallow the c that follows.
  const Case cases[] = {
      {"word\r\n\r\n", {"word"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"\tx", {" x"}},
      {"   \n", {}},
      {"", {}},
      {std::string("a\0\n", 3), {"a"}},
      {"  lead\r\nb\x01\x7f\xc2\x85"
       "c\n\x02\n",
       {"  lead", "bc", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_output(c.text), c.lines) << c.text;
}

TEST(RconText, FriendlyError) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // The password case ignores letter case and wins over a timeout in the same text, as the second
  // row shows. The prefix "Timeout: " is put before the untouched message, which keeps its
  // capitals. Text that matches nothing comes back as it was.
  const Case cases[] = {
      {"bad rcon password", "Bad RCON password"},
      {"x BAD RCON PASSWORD timed out", "Bad RCON password"},
      {"no response from server", "No response from server (timed out)"},
      {"network error: Connection TIMED OUT", "Timeout: network error: Connection TIMED OUT"},
      {"socket timeout", "Timeout: socket timeout"},
      {"protocol error: invalid rcon packet size 5", "protocol error: invalid rcon packet size 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly_error(c.text), c.shown) << c.text;
  // The engine is part of the account name, so one address can hold a separate password for each
  // engine.
  EXPECT_EQ(state::rcon::account_of(qlm_core::a2s::Engine::GoldSrc, "203.0.113.5:27015"),
            "rcon:goldsrc:203.0.113.5:27015");
}

// A store that records its calls in order; the first call waits until released.
class GatedStore : public state::rcon::PasswordStore {
 public:
  // Answers successfully that nothing is stored. It neither waits at the gate nor leaves a record,
  // so loads do not show up in calls_now().
  qlm_core::Result<std::optional<std::string>, std::string> load(const std::string&) override {
    return std::optional<std::string>();
  }
  qlm_core::Result<void, std::string> save(const std::string& account,
                                           const std::string& password) override {
    record("save " + account + " " + password);
    // The call is already recorded when this throws, so a save that fails still appears in
    // calls_now(). Counting down lets the first throw_saves saves fail and the later ones succeed.
    if (throw_saves > 0) {
      --throw_saves;
      throw std::runtime_error("store broke");
    }
    return qlm_core::Ok{};
  }
  qlm_core::Result<void, std::string> remove(const std::string& account) override {
    record("remove " + account);
    if (fail_removes) return std::string("keychain error: locked");
    return qlm_core::Ok{};
  }
  // The gate stays open for good after this. All waiters are woken because several pool threads
  // may be held in record() at the same time.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  std::vector<std::string> calls_now() {
    std::lock_guard lock(mutex);
    return calls;
  }

  // A plain bool, so it has to be set before a job starts. throw_saves is atomic because save()
  // counts it down on a pool thread.
  bool fail_removes = false;
  std::atomic<int> throw_saves{0};
  bool only_this_session = false;
  bool session_only() override { return only_this_session; }

 private:
  // Holds the caller until the gate is open, then notes the call under the same lock, so the order
  // in calls is the order in which calls got through. The wait gives up the mutex while it sleeps,
  // which is what lets release() take it.
  void record(std::string call) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
    calls.push_back(std::move(call));
  }
  // Guards open and calls, which the test thread and the pool threads share.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> calls;
};

TEST(StoreJobs, JobsOfOneAccountRunInTheOrderStarted) {
  test_app();
  // Eight threads for four jobs: if jobs of one account could overlap, there would be threads free
  // to run them out of order.
  asio::thread_pool pool(8);
  auto store = std::make_shared<GatedStore>();
  auto jobs = std::make_shared<state::rcon::StoreJobs>(store, pool);
  // Off, on, off, on quickly: the last choice must win.
  jobs->start("rcon:source:a", "one");
  // No password means remove, a password means save.
  jobs->start("rcon:source:a", std::nullopt);
  jobs->start("rcon:source:a", "two");
  jobs->start("rcon:source:b", std::nullopt);
  // Opened after all four starts, so the jobs of the first account are really queued up behind one
  // another and do not simply finish one at a time.
  store->release();
  pump_until([&] { return store->calls_now().size() == 4; });
  auto calls = store->calls_now();
  // The job of the other account may land anywhere between these, so only the calls of
  // "rcon:source:a" are compared in order.
  std::vector<std::string> a;
  for (const auto& c : calls) {
    if (c.find("rcon:source:a") != std::string::npos) a.push_back(c);
  }
  EXPECT_EQ(a, (std::vector<std::string>{"save rcon:source:a one", "remove rcon:source:a",
                                         "save rcon:source:a two"}));
  pool.join();
}

TEST(StoreJobs, FailuresGoToStandardErrorWithoutThePassword) {
  asio::thread_pool pool(2);
  auto store = std::make_shared<GatedStore>();
  store->fail_removes = true;
  store->release();
  auto jobs = std::make_shared<state::rcon::StoreJobs>(store, pool);
  testing::internal::CaptureStderr();
  jobs->start("rcon:source:a", "top-secret");
  jobs->start("rcon:source:a", std::nullopt);
  // Both jobs must be over before the capture is read, or the error line could come too late to be
  // seen.
  pool.join();
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole output is compared: the save succeeds and prints nothing, the failed removal prints
  // one line, and a password anywhere in the text would break the match.
  EXPECT_EQ(err, "[rcon] keychain: keychain error: locked\n");
}

TEST(StoreJobs, AJobThatThrowsEndsAloneAndTheAccountsLaterJobsRun) {
  test_app();
  asio::thread_pool pool(2);
  auto store = std::make_shared<GatedStore>();
  store->throw_saves = 1;
  auto jobs = std::make_shared<state::rcon::StoreJobs>(store, pool);
  jobs->start("rcon:source:a", "one");
  store->release();
  // The record is made before the throw, so the failing job may still be unwinding when the next
  // two start. They have to run either way.
  pump_until([&] { return store->calls_now().size() == 1; });
  jobs->start("rcon:source:a", "two");
  jobs->start("rcon:source:a", std::nullopt);
  pump_until([&] { return store->calls_now().size() == 3; });
  // The failed save is listed first, then the later jobs of the same account in the order they
  // were started.
  EXPECT_EQ(store->calls_now(),
            (std::vector<std::string>{"save rcon:source:a one", "save rcon:source:a two",
                                      "remove rcon:source:a"}));
  pool.join();
}

TEST(StoreJobs, ASaveWithoutAKeychainIsToldOnceOnStandardError) {
  asio::thread_pool pool(2);
  auto store = std::make_shared<GatedStore>();
  store->only_this_session = true;
  store->release();
  auto jobs = std::make_shared<state::rcon::StoreJobs>(store, pool);
  testing::internal::CaptureStderr();
  // Two saves for two accounts give one line in total, so the notice is given once for the whole
  // StoreJobs and not once per account. The removal adds nothing to the output.
  jobs->start("rcon:source:a", "one");
  jobs->start("rcon:source:b", "two");
  jobs->start("rcon:source:b", std::nullopt);
  pool.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string("[rcon] keychain: ") + state::rcon::kSessionOnlyLine + "\n");
  // The keychain of this machine that fell back to memory says so; a chosen memory store
  // (QLM_NO_KEYCHAIN=1) does not.
  EXPECT_TRUE(
      state::rcon::Keychain(std::make_shared<qlm_core::keychain::MemoryStore>()).session_only());
  EXPECT_FALSE(state::rcon::MemoryStore().session_only());
}

TEST(PasswordStores, KeychainAndMemoryKeepAccountsApart) {
  auto backing = std::make_shared<qlm_core::keychain::MemoryStore>();
  state::rcon::Keychain keychain(backing);
  state::rcon::MemoryStore memory;
  // Both stores go through the base interface, so they must agree on each step. The casts give the
  // initializer list one element type.
  for (state::rcon::PasswordStore* store : {static_cast<state::rcon::PasswordStore*>(&keychain),
                                            static_cast<state::rcon::PasswordStore*>(&memory)}) {
    // The star unwraps the Result: an account without a password is a successful load of nothing,
    // not an error.
    EXPECT_EQ(*store->load("rcon:source:x"), std::nullopt);
    ASSERT_TRUE(store->save("rcon:source:x", "one"));
    ASSERT_TRUE(store->save("rcon:source:x", "two"));
    ASSERT_TRUE(store->save("rcon:goldsrc:x", "gold"));
    EXPECT_EQ(*store->load("rcon:source:x"), "two");
    EXPECT_EQ(*store->load("rcon:goldsrc:x"), "gold");
    ASSERT_TRUE(store->remove("rcon:source:x"));
    ASSERT_TRUE(store->remove("rcon:source:x"));  // nothing there: still fine
    EXPECT_EQ(*store->load("rcon:source:x"), std::nullopt);
  }
  // Three saves, the second replacing the first, and the removal of "rcon:source:x" leave just
  // "rcon:goldsrc:x" in the keychain.
  EXPECT_EQ(backing->size(), 1u);
}

TEST(PasswordStores, OnlyExactlyOneMeansMemory) {
  struct Case {
    const char* value;
    bool memory;
  };
  // The value must match exactly: a trailing space or the word "true" does not count. The store is
  // chosen anew on each pass, so the variable has to be read at each call and not remembered from
  // the first.
  for (const auto& c : {Case{"1", true}, Case{"true", false}, Case{"1 ", false}}) {
    test_support::EnvVar env("QLM_NO_KEYCHAIN", c.value);
    auto store = state::rcon::choose_store();
    EXPECT_EQ(dynamic_cast<state::rcon::MemoryStore*>(store.get()) != nullptr, c.memory) << c.value;
  }
}

}  // namespace

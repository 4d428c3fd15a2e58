/*
 * Covers how the Steam key is checked, stored, read and removed, against an in-memory store, a
 * scripted failing store and a real keyring. The asynchronous calls take a store and a time limit,
 * and fall back to defaults when given none; the blocking variants are called directly. The
 * account name comes from an environment variable, so tests that use the asynchronous calls with a
 * readable store set it first. The real keyring is reached by starting this same binary again
 * inside a private session bus, where a normally disabled test does the work.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/keychain/memory_store.h"
#include "core/keychain/system.h"
#include "core/runtime/runtime.h"
#include "core/steam/key.h"
#include "support/env_var.h"

namespace {

namespace key = qlm_core::steam::key;
using qlm_core::keychain::Failure;
using qlm_core::keychain::MemoryStore;
using qlm_core::steam::SteamError;
using namespace std::chrono_literals;

// A valid key is 32 hex digits in either case; the bad keys further down are made from this one by
// dropping, adding or replacing a character.
constexpr char kKey[] = "0123456789abcdefABCDEF0123456789";

template <typename T>
T run(asio::awaitable<T> op) {
  // A static local in a template exists once for each T, so calls with the same result type share
  // a runtime and other types get another. No time limit applies here, so a stuck operation has to
  // end through its own.
  static qlm_core::runtime::Runtime rt(1, 2);
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

using test_support::EnvVar;

TEST(SteamKey, AccountTakesOnlyTestNames) {
  // The prefix has 5 characters and 59 follow, which makes 64, the longest name accepted. One more
  // falls back to the default account, as do other names that break the rules.
  const std::string max_len = "test-" + std::string(59, 'x');
  const std::string too_long = max_len + "x";
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "steam-web-api-key"},          {"", "steam-web-api-key"},
      {"test-", "steam-web-api-key"},          {"test-a b", "steam-web-api-key"},
      {"test-a.b", "steam-web-api-key"},       {"Test-ci", "steam-web-api-key"},
      {too_long.c_str(), "steam-web-api-key"}, {"steam-web-api-key2", "steam-web-api-key"},
      {"test-\xc3\xa9", "steam-web-api-key"},  {"test-a", "test-a"},
      {"test-ci_run-42", "test-ci_run-42"},    {max_len.c_str(), max_len.c_str()},
  };
  for (const auto& [value, want] : cases) {
    // The null row stands for an unset variable. It has to give the same default as an empty one.
    EnvVar env("QLM_KEYCHAIN_ACCOUNT", value);
    EXPECT_EQ(key::account(), want) << (value ? value : "(unset)");
  }
}

TEST(SteamKey, FailureTexts) {
  const std::pair<Failure, const char*> cases[] = {
      {Failure::platform("D-Bus said no"), "keychain error: D-Bus said no"},
      {Failure::no_access("collection is locked"),
       "keychain error: access denied or keychain locked (collection is locked)"},
      {Failure::no_entry(), "keychain error: no entry"},
      {Failure::bad_encoding(),
       "keychain error: the stored value is not text; clear it and set it again"},
      {Failure::too_long("account", 255), "keychain error: account is longer than 255"},
      {Failure::invalid("service", "empty"), "keychain error: invalid service: empty"},
      {Failure::ambiguous(), "keychain error: several keychain entries match"},
      {Failure::timed_out(), "keychain error: the keychain call did not finish"},
      {Failure::cancelled(), "keychain error: the keychain call did not finish"},
  };
  // Timed out and cancelled share one text, so a reader of the message cannot tell them apart.
  // Whatever the failure, the error kind stays Keychain.
  for (const auto& [failure, want] : cases) {
    auto error = key::translate(failure);
    EXPECT_EQ(error.kind(), SteamError::Kind::Keychain);
    EXPECT_EQ(error.text(), want);
  }
}

TEST(SteamKey, BlockingCallsOnAMissingItem) {
  MemoryStore store;
  // A missing item is a success with an empty optional, not an error, and deleting it succeeds
  // too.
  auto got = key::get_blocking(store, "test-none");
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(key::delete_blocking(store, "test-none").ok());
  // A value that is not text is reported, never returned.
  ASSERT_TRUE(store.set(key::kService, "test-bin", "\xff\xfe").ok());
  auto bad = key::get_blocking(store, "test-bin");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "keychain error: the stored value is not text; clear it and set it again");
}

TEST(SteamKey, SetTrimsChecksAndReplaces) {
  EnvVar env("QLM_KEYCHAIN_ACCOUNT", "test-set");
  auto store = std::make_shared<MemoryStore>();
  auto set = [&](std::string k) { return run(key::set(std::move(k), store, 5s)); };

  ASSERT_TRUE(set(std::string(" \t") + kKey + "\n").ok());
  auto got = run(key::get(store, 5s));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->value_or(""), kKey);
  // Read from the store directly, past key::get(), to show that the trimming was done before
  // storing and not on the way out.
  EXPECT_EQ(store->get(key::kService, "test-set").value_or(""), kKey);

  // The rows have 31 digits, 33 digits and a letter outside hex, then input that is blank after
  // trimming. Blank input counts as no key at all, which is a different error from a malformed
  // one.
  const std::pair<std::string, SteamError> bad[] = {
      {std::string(kKey).substr(1), SteamError::invalid_key()},
      {std::string(kKey) + "0", SteamError::invalid_key()},
      {"g" + std::string(kKey).substr(1), SteamError::invalid_key()},
      {"   \n", SteamError::no_key()},
      {"", SteamError::no_key()},
  };
  for (const auto& [k, want] : bad) {
    auto r = set(k);
    ASSERT_FALSE(r.ok()) << k;
    EXPECT_EQ(r.error(), want) << k;
    EXPECT_EQ(store->get(key::kService, "test-set").value_or(""), kKey) << "kept after " << k;
  }

  const std::string second = "ffffffffffffffffffffffffffffffff";
  ASSERT_TRUE(set(second).ok());
  // The size stays at one because the second key replaced the first under the same account.
  EXPECT_EQ(store->size(), 1u);
  EXPECT_EQ(run(key::get(store, 5s))->value_or(""), second);

  ASSERT_TRUE(run(key::remove(store, 5s)).ok());
  EXPECT_EQ(store->size(), 0u);
  // Removing again with nothing stored still succeeds, so callers need not check first.
  EXPECT_TRUE(run(key::remove(store, 5s)).ok());
}

// A keychain that refuses, or that does not answer until released.
class ScriptedStore : public qlm_core::keychain::Store {
 public:
  std::optional<Failure> refuse;
  // A default-constructed future is not valid, so get() does not wait until a test assigns one.
  std::shared_future<void> release;
  bool fail_hard = false;

  // The steps run in a fixed order: wait for the release, then throw, then refuse, then answer. A
  // test can thus hold a call first and decide its outcome with the other fields. set() and
  // remove() look at refuse alone.
  qlm_core::Result<std::string, Failure> get(std::string_view, std::string_view) override {
    if (release.valid()) release.wait();
    if (fail_hard) throw std::runtime_error("binding bug");
    if (refuse) return *refuse;
    return std::string("stored");
  }
  qlm_core::Result<void, Failure> set(std::string_view, std::string_view,
                                      std::string_view) override {
    if (refuse) return *refuse;
    return qlm_core::Ok{};
  }
  qlm_core::Result<void, Failure> remove(std::string_view, std::string_view) override {
    if (refuse) return *refuse;
    return qlm_core::Ok{};
  }
};

TEST(SteamKey, KeychainFailuresAndStuckCalls) {
  auto store = std::make_shared<ScriptedStore>();
  store->refuse = Failure::no_access("the user dismissed the prompt");
  auto got = run(key::get(store, 5s));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "keychain error: access denied or keychain locked (the user dismissed the prompt)");
  EXPECT_EQ(run(key::set(kKey, store, 5s)).error().kind(), SteamError::Kind::Keychain);
  EXPECT_EQ(run(key::remove(store, 5s)).error().kind(), SteamError::Kind::Keychain);

  std::promise<void> gate;
  store->refuse.reset();
  store->release = gate.get_future().share();
  // The held call gets a runtime of its own, so it does not occupy a thread of the one run()
  // shares with other tests.
  qlm_core::runtime::Runtime rt(1, 2);
  auto stuck = asio::co_spawn(rt.executor(), key::get(store, 20ms), asio::use_future).get();
  // Opened before the ASSERT, because a failing ASSERT leaves the test at once and the call would
  // still be parked in the store.
  gate.set_value();
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().text(), "keychain error: the keychain call did not finish");

  // The gate is already open, so the wait in get() returns immediately and the throw is reached.
  // The caller sees the same text as for a call that never finished.
  store->fail_hard = true;
  auto thrown = run(key::get(store, 5s));
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().text(), "keychain error: the keychain call did not finish");
}

TEST(SteamKey, NoKeychainKeepsSecretsInMemory) {
  EnvVar off("QLM_NO_KEYCHAIN", "1");
  // With the variable set, the system store is the very same object as the memory store. The calls
  // below pass no store and so work in memory.
  EXPECT_EQ(qlm_core::keychain::system_store(), qlm_core::keychain::memory_store());
  EnvVar account("QLM_KEYCHAIN_ACCOUNT", "test-memory");
  ASSERT_TRUE(run(key::set(kKey)).ok());
  EXPECT_EQ(run(key::get())->value_or(""), kKey);
  ASSERT_TRUE(run(key::remove()).ok());
  EXPECT_FALSE(run(key::get())->has_value());
}

bool on_path(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  // The shell exits with 0 only if it finds the tool, so its status is the answer and its output
  // is discarded.
  return std::system(cmd.c_str()) == 0;
}

// One round trip through a real secret service: a private session bus with an unlocked
// GNOME Keyring in a fresh home, running the inner test below in a child process.
TEST(SteamKey, RealKeyringRoundTrip) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/qlm-keyring-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path home(pattern);
  std::filesystem::create_directory(home / "run");
  // The runtime directory is meant for its owner alone, and the session's programs may refuse one
  // with wider permissions.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  // Resolved here because inside the child shell the same link would point to the shell.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  auto log = home / "session.log";

  std::ostringstream cmd;
  // Streaming a path puts it in double quotes. The binary's path follows the quoted script and so
  // becomes its $0, and exec lets the test's exit status replace the shell's. Status 97 marks a
  // keyring that did not unlock.
  cmd << "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QLM_NO_KEYCHAIN"
      << " HOME=" << home << " XDG_RUNTIME_DIR=" << home / "run"
      << " XDG_DATA_HOME=" << home / "data"
      << " XDG_CONFIG_HOME=" << home / "config"
      << " QLM_KEYCHAIN_ACCOUNT=test-roundtrip"
      << " dbus-run-session -- sh -c '"
      << "printf %s keyring-pass | gnome-keyring-daemon --unlock --components=secrets"
      << " >/dev/null || exit 97; exec \"$0\" --gtest_also_run_disabled_tests"
      << " --gtest_filter=SteamKeyInner.DISABLED_*' " << self << " >" << log << " 2>&1";
  int status = std::system(cmd.str().c_str());
  // The log lies inside the temporary home, so it must be read before the directory is removed.
  std::ifstream in(log);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The keyring daemon may still be removing its own sockets as it goes with the bus: a
  // file gone under the removal is tried again.
  std::error_code gone;
  // remove_all() reports an error as the largest uintmax_t. With 50 tries 20 ms apart, the cleanup
  // gives up after about a second.
  for (int tries = 0; tries < 50 && std::filesystem::remove_all(home, gone) == std::uintmax_t(-1);
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 0) << output;
  // A run whose filter matches no test also exits with 0, so the summary line must show that one
  // really ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Runs only inside the session started above.
TEST(SteamKeyInner, DISABLED_SecretServiceRoundTrip) {
  // These two checks prove that the environment arrived: the account name was passed down, and the
  // variable that turns the keychain off was not.
  ASSERT_EQ(key::account(), "test-roundtrip");
  ASSERT_NE(qlm_core::keychain::system_store(), qlm_core::keychain::memory_store());
  auto none = run(key::get());
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(run(key::remove()).ok());

  ASSERT_TRUE(run(key::set(std::string(" ") + kKey + "\n")).ok());
  EXPECT_EQ(run(key::get())->value_or(""), kKey);
  ASSERT_TRUE(run(key::set("ffffffffffffffffffffffffffffffff")).ok());
  auto got = run(key::get());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->value_or(""), "ffffffffffffffffffffffffffffffff");
  // Replaced, not added: exactly one item answers the blocking read too.
  auto blocking = key::get_blocking("test-roundtrip");
  ASSERT_TRUE(blocking.ok()) << blocking.error().text();

  ASSERT_TRUE(run(key::remove()).ok());
  EXPECT_FALSE(run(key::get())->has_value());
  // An empty memory store confirms that the values went through the secret service and not through
  // the in-process fallback.
  EXPECT_EQ(qlm_core::keychain::memory_store()->size(), 0u);
}

}  // namespace

/*
 * Checks how SteamKey stores, caches and reports the Web API key, using an in-memory store in
 * place of the system keychain. Its operations are coroutines, which run finishes one at a time on
 * the test thread. The status starts as Unchecked, becomes Missing or Present through lookups,
 * saves and removals, and turns Rejected through mark_rejected until another save. Stored keeps
 * hold of the store next to the key, so a test can read or change the item without going through
 * the cache.
 */
#include "sources/steam/steam_key.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cstdlib>

#include "core/keychain/memory_store.h"
#include "core/runtime/runtime.h"
#include "core/steam/key.h"
#include "support/env_var.h"

namespace {

using qlm_core::keychain::MemoryStore;
using sources::steam::KeyStatus;
using sources::steam::SteamError;
using sources::steam::SteamKey;
using namespace std::chrono_literals;

constexpr char kStoredKey[] = "0123456789abcdefABCDEF0123456789";

template <typename T>
T run(asio::awaitable<T> op) {
  // A static in a function template exists once per instantiation, so each result type T has its
  // own runtime, which lives until the program exits.
  static qlm_core::runtime::Runtime rt(1, 2);
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

using test_support::EnvVar;

struct Stored {
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<SteamKey> key;
  explicit Stored(bool keychain = true) {
    // The function tells the key whether the store counts as a keychain; false makes the same
    // store play the memory fallback.
    key = SteamKey::in_store(
        store, [keychain] { return keychain; }, 2000ms);
  }
  // Reads the store directly, so the result shows what was really written and not what the key has
  // cached.
  std::optional<std::string> item() {
    auto v = store->get(qlm_core::steam::key::kService, qlm_core::steam::key::kAccount);
    if (!v) return std::nullopt;
    return *v;
  }
};

TEST(SteamKey, MemoryStoreLookupSaveRemove) {
  auto key = SteamKey::in_memory();
  EXPECT_EQ(key->status(), KeyStatus::Unchecked);
  auto none = run(key->get());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), SteamError::no_key());
  // The lookup that found nothing is what turns Unchecked into Missing.
  EXPECT_EQ(key->status(), KeyStatus::Missing);

  // Blanks and the newline around a pasted key are removed before its length is checked, or this
  // text would be refused.
  ASSERT_TRUE(run(key->save(std::string("  ") + kStoredKey + "\n")));
  EXPECT_EQ(key->status(), KeyStatus::Present);
  auto found = run(key->get());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, kStoredKey);
  EXPECT_TRUE(key->kept_in_memory());
  EXPECT_EQ(key->saved_text(), "Key kept in memory until the app quits");
  EXPECT_EQ(key->removed_text(), "Key removed from memory");

  ASSERT_TRUE(run(key->remove()));
  EXPECT_EQ(key->status(), KeyStatus::Missing);
  EXPECT_FALSE(run(key->get()));
}

TEST(SteamKey, FromEnvironmentHonoursNoKeychain) {
  EnvVar off("QLM_NO_KEYCHAIN", "1");
  auto key = SteamKey::from_environment();
  EXPECT_TRUE(key->kept_in_memory());
  // Memory was chosen through the variable here, so this does not count as a lacking keychain, and
  // the saved text differs from that of the fallback.
  EXPECT_FALSE(key->no_keychain());
  ASSERT_TRUE(run(key->save(kStoredKey)));
  EXPECT_EQ(*run(key->get()), kStoredKey);
  EXPECT_EQ(key->saved_text(), "Key kept in memory until the app quits");
  // A fresh run starts without the key.
  EXPECT_FALSE(run(SteamKey::from_environment()->get()));
}

TEST(SteamKey, BadTextsChangeNothing) {
  Stored s;
  ASSERT_TRUE(run(s.key->save(kStoredKey)));
  struct Case {
    std::string text;
    SteamError error;
  };
  // The stored key has 32 digits, so these are 31 digits, 33 digits and 32 characters with a g
  // that is not hexadecimal. Blank or empty text counts as no key rather than as an invalid one.
  const Case cases[] = {
      {std::string(kStoredKey).substr(1), SteamError::invalid_key()},
      {std::string(kStoredKey) + "0", SteamError::invalid_key()},
      {std::string(kStoredKey).substr(1) + "g", SteamError::invalid_key()},
      {"   \t ", SteamError::no_key()},
      {"", SteamError::no_key()},
  };
  for (const auto& c : cases) {
    auto r = run(s.key->save(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
    // A refused text must leave the status, the stored item and the cached key alone, so all three
    // are checked after each case.
    EXPECT_EQ(s.key->status(), KeyStatus::Present);
    EXPECT_EQ(s.item(), kStoredKey);
    EXPECT_EQ(*run(s.key->get()), kStoredKey);
  }
  EXPECT_EQ(SteamError::invalid_key().text(),
            "invalid Steam Web API key: a key is 32 hexadecimal characters");
}

TEST(SteamKey, KeychainLookupUsesTheValueAsStored) {
  Stored s;
  // Written past save, and so past its trimming: the lookup returns all 34 characters, blanks
  // included.
  std::string spaced = std::string(" ") + kStoredKey + " ";
  ASSERT_TRUE(s.store->set(qlm_core::steam::key::kService, qlm_core::steam::key::kAccount, spaced));
  auto found = run(s.key->get());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, spaced);
  EXPECT_EQ(s.key->status(), KeyStatus::Present);
  EXPECT_FALSE(s.key->kept_in_memory());
  EXPECT_EQ(s.key->saved_text(), "Key saved in the keychain");
  EXPECT_EQ(s.key->removed_text(), "Key removed from the keychain");

  // An item made of blanks alone is treated as if there were none.
  Stored blank;
  ASSERT_TRUE(
      blank.store->set(qlm_core::steam::key::kService, qlm_core::steam::key::kAccount, "  \n"));
  EXPECT_EQ(run(blank.key->get()).error(), SteamError::no_key());
  EXPECT_EQ(blank.key->status(), KeyStatus::Missing);
}

TEST(SteamKey, SaveStoresTrimmedAndRemoveOfNothingSucceeds) {
  Stored s;
  ASSERT_TRUE(run(s.key->save(std::string("\t") + kStoredKey + "  ")));
  EXPECT_EQ(s.item(), kStoredKey);
  ASSERT_TRUE(run(s.key->remove()));
  EXPECT_EQ(s.item(), std::nullopt);
  // The item is already gone, and removing it again still has to succeed.
  ASSERT_TRUE(run(s.key->remove()));
  EXPECT_EQ(s.key->status(), KeyStatus::Missing);
}

TEST(SteamKey, RejectedKeyStaysCachedUntilSaved) {
  Stored s;
  ASSERT_TRUE(run(s.key->save(kStoredKey)));
  // This changes the status but leaves the key cached, so get goes on returning it.
  s.key->mark_rejected();
  // Another program changes the item; the cache still answers.
  ASSERT_TRUE(s.store->remove(qlm_core::steam::key::kService, qlm_core::steam::key::kAccount));
  EXPECT_EQ(*run(s.key->get()), kStoredKey);
  EXPECT_EQ(s.key->status(), KeyStatus::Rejected);
  // Another text of 32 hexadecimal digits, so the last check can tell the new key from the cached
  // old one.
  std::string other = "ffffffffffffffffffffffffffffffff";
  ASSERT_TRUE(run(s.key->save(other)));
  EXPECT_EQ(s.key->status(), KeyStatus::Present);
  EXPECT_EQ(*run(s.key->get()), other);
}

TEST(SteamKey, FallbackStoreSaysNoKeychainIsAvailable) {
  Stored s(false);
  ASSERT_TRUE(run(s.key->save(kStoredKey)));
  EXPECT_TRUE(s.key->kept_in_memory());
  EXPECT_TRUE(s.key->no_keychain());
  EXPECT_EQ(s.key->saved_text(), "Key kept for this session only: no keychain is available");
}

// A keychain lost during the run (its session bus went away) leaves the memory fallback, and
// the texts say so from the next access on.
TEST(SteamKey, AKeychainLostDuringTheRunSaysNoKeychainIsAvailable) {
  // The key calls the function again during the run, possibly on a runtime thread, so the flag is
  // shared and atomic.
  auto keychain = std::make_shared<std::atomic<bool>>(true);
  auto store = std::make_shared<MemoryStore>();
  auto key = SteamKey::in_store(
      store, [keychain] { return keychain->load(); }, 2000ms);
  ASSERT_TRUE(run(key->save(kStoredKey)));
  EXPECT_EQ(key->saved_text(), "Key saved in the keychain");
  keychain->store(false);
  ASSERT_TRUE(run(key->save(kStoredKey)));
  EXPECT_TRUE(key->no_keychain());
  EXPECT_EQ(key->saved_text(), "Key kept for this session only: no keychain is available");
  // It does not come back within the run.
  keychain->store(true);
  // The flag says true again, yet the key remembers the loss and words the removal for memory.
  ASSERT_TRUE(run(key->remove()));
  EXPECT_EQ(key->removed_text(), "Key removed from memory");
}

TEST(SteamKey, RefusedAccountTouchesNoKeychain) {
  EnvVar account("QLM_KEYCHAIN_ACCOUNT", "not a test name");
  Stored s;
  const std::string refused =
      "QLM_KEYCHAIN_ACCOUNT is set but is not a test-… name; the keychain is not touched";
  auto got = run(s.key->get());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), refused);
  auto saved = run(s.key->save(kStoredKey));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), refused);
  // The form of the key is checked before the account, so a malformed text gives invalid_key even
  // here.
  EXPECT_EQ(run(s.key->save("xyz")).error(), SteamError::invalid_key());
  EXPECT_EQ(run(s.key->remove()).error().text(), refused);
  EXPECT_EQ(s.store->size(), 0u);
  // The refused calls learned nothing about a stored key, so the status has not moved.
  EXPECT_EQ(s.key->status(), KeyStatus::Unchecked);

  // The in-memory store ignores the variable.
  auto memory = SteamKey::in_memory();
  EXPECT_TRUE(run(memory->save(kStoredKey)));
  EXPECT_EQ(sources::steam::guard().error().text(), refused);
}

TEST(SteamKey, TestAccountPassesTheGuard) {
  EnvVar account("QLM_KEYCHAIN_ACCOUNT", "test-steam_1");
  EXPECT_TRUE(sources::steam::guard());
  Stored s;
  ASSERT_TRUE(run(s.key->save(kStoredKey)));
  // Looking the item up by the name from the variable shows that save used it as the account.
  EXPECT_TRUE(s.store->get(qlm_core::steam::key::kService, "test-steam_1"));
}

}  // namespace

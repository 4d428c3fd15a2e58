/*
 * Keeps one Steam key either in the object itself or in a keychain store. Outside memory mode get,
 * save and remove share one path: guard first, then probe, then the store call with its time
 * limit. The cache and the status change only after that call succeeded, so a failed call leaves
 * both as they were. Each lock is scoped to end before a coroutine suspends, and no two locks are
 * held together.
 */
#include "sources/steam/steam_key.h"

#include <cstdlib>
#include <cstring>

#include "core/keychain/secret_service_store.h"
#include "core/keychain/system.h"
#include "core/runtime/blocking.h"
#include "core/steam/key.h"
#include "core/text/utf8.h"

namespace sources::steam {

namespace key = qlm_core::steam::key;
using qlm_core::Ok;
using qlm_core::Result;

namespace {

constexpr char kRefusedAccount[] =
    "QLM_KEYCHAIN_ACCOUNT is set but is not a test-… name; the keychain is not touched";

}  // namespace

Result<void, SteamError> guard() {
  const char* value = std::getenv("QLM_KEYCHAIN_ACCOUNT");
  if (!value || !*value || !qlm_core::text::valid_utf8(value)) return Ok{};
  // The variable holds a usable value, yet the account is still the default one: the name was not
  // accepted, so the run stops here instead of reaching the default item.
  if (key::account() == key::kAccount) return SteamError::other(kRefusedAccount);
  return Ok{};
}

std::shared_ptr<SteamKey> SteamKey::from_environment() {
  const char* off = std::getenv("QLM_NO_KEYCHAIN");
  // Only the exact text "1" chooses memory; "0", "true" or an empty value go on to the system
  // store.
  if (off && std::strcmp(off, "1") == 0) return in_memory();
  return in_store(
      qlm_core::keychain::system_store(),
      [] {
        using qlm_core::keychain::SecretServiceStore;
        return SecretServiceStore::available() && !SecretServiceStore::bus_lost();
      },
      key::kCallLimit);
}

std::shared_ptr<SteamKey> SteamKey::in_memory() {
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<SteamKey> k(new SteamKey());
  k->memory_mode_ = true;
  // Makes kept_in_memory() true at once, without a probe.
  k->place_ = 2;
  return k;
}

std::shared_ptr<SteamKey> SteamKey::in_store(std::shared_ptr<qlm_core::keychain::Store> store,
                                             std::function<bool()> is_keychain,
                                             std::chrono::milliseconds limit) {
  std::shared_ptr<SteamKey> k(new SteamKey());
  k->store_ = std::move(store);
  k->is_keychain_ = std::move(is_keychain);
  k->limit_ = limit;
  return k;
}

asio::awaitable<void> SteamKey::probe() {
  // Asked again before each access while the answer is yes: a keychain lost during the run
  // leaves the memory fallback for the rest of it.
  if (place_.load() == 2) co_return;
  // A copy, because the member must stay callable for the next probe.
  auto ask = is_keychain_;
  bool keychain = co_await qlm_core::runtime::blocking(std::move(ask));
  if (!keychain) {
    place_.store(2);
  } else {
    int expected = 0;
    // Only 0 turns into 1. If another call stored 2 while this one waited, the exchange fails and
    // the fallback stays.
    place_.compare_exchange_strong(expected, 1);
  }
}

asio::awaitable<Result<std::string, SteamError>> SteamKey::get() {
  {
    std::lock_guard lock(cached_lock_);
    if (cached_) co_return *cached_;
  }
  std::optional<std::string> stored;
  if (memory_mode_) {
    std::lock_guard lock(memory_lock_);
    stored = memory_;
  } else {
    auto allowed = guard();
    if (!allowed) co_return allowed.error();
    co_await probe();
    auto found = co_await key::get(store_, limit_);
    if (!found) co_return found.error();
    stored = std::move(*found);
  }
  if (!stored || qlm_core::text::trim(*stored).empty()) {
    set_status(KeyStatus::Missing);
    co_return SteamError::no_key();
  }
  {
    std::lock_guard lock(cached_lock_);
    cached_ = *stored;
  }
  {
    std::lock_guard lock(status_lock_);
    // Finding the same key again does not make it accepted, so Rejected stays until a save, a
    // removal or a lookup that finds nothing. Test and write share one lock, so a concurrent
    // mark_rejected is not overwritten; set_status would lock the same mutex twice.
    if (status_ != KeyStatus::Rejected) status_ = KeyStatus::Present;
  }
  co_return std::move(*stored);
}

asio::awaitable<Result<void, SteamError>> SteamKey::save(std::string text) {
  std::string trimmed(qlm_core::text::trim(text));
  // Both refusals return before anything is stored, so a bad paste leaves the earlier key in use.
  if (trimmed.empty()) co_return SteamError::no_key();
  if (!key::is_key_format(trimmed)) co_return SteamError::invalid_key();
  if (memory_mode_) {
    std::lock_guard lock(memory_lock_);
    memory_ = trimmed;
  } else {
    auto allowed = guard();
    if (!allowed) co_return allowed.error();
    co_await probe();
    auto done = co_await key::set(trimmed, store_, limit_);
    if (!done) co_return done.error();
  }
  {
    std::lock_guard lock(cached_lock_);
    cached_ = std::move(trimmed);
  }
  set_status(KeyStatus::Present);
  co_return Ok{};
}

asio::awaitable<Result<void, SteamError>> SteamKey::remove() {
  if (memory_mode_) {
    std::lock_guard lock(memory_lock_);
    memory_.reset();
  } else {
    auto allowed = guard();
    if (!allowed) co_return allowed.error();
    co_await probe();
    auto done = co_await key::remove(store_, limit_);
    if (!done) co_return done.error();
  }
  {
    std::lock_guard lock(cached_lock_);
    cached_.reset();
  }
  set_status(KeyStatus::Missing);
  co_return Ok{};
}

KeyStatus SteamKey::status() const {
  std::lock_guard lock(status_lock_);
  return status_;
}

void SteamKey::mark_rejected() {
  set_status(KeyStatus::Rejected);
}

void SteamKey::set_status(KeyStatus status) {
  std::lock_guard lock(status_lock_);
  status_ = status;
}

bool SteamKey::kept_in_memory() const {
  return place_.load() == 2;
}

bool SteamKey::no_keychain() const {
  // Place 2 has two causes: with in_memory() memory_mode_ is true and this gives false; after a
  // failed probe memory_mode_ is false and this gives true.
  return kept_in_memory() && !memory_mode_;
}

std::string SteamKey::saved_text() const {
  if (no_keychain()) return "Key kept for this session only: no keychain is available";
  // Place 0 also reads as the keychain, so the text is right only once a save has run its probe.
  return kept_in_memory() ? "Key kept in memory until the app quits" : "Key saved in the keychain";
}

std::string SteamKey::removed_text() const {
  return kept_in_memory() ? "Key removed from memory" : "Key removed from the keychain";
}

}  // namespace sources::steam

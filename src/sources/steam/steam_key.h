#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/keychain/store.h"
#include "core/result.h"
#include "core/steam/error.h"

namespace sources::steam {

using qlm_core::steam::SteamError;

enum class KeyStatus : std::uint8_t {
  Unchecked = 0,  // no lookup has finished yet in this run
  Missing = 1,    // the last lookup found no key, or the key was removed
  Present = 2,    // a key was found or saved
  Rejected = 3,   // Steam refused the key with HTTP 401 or 403
};

// Fails when QLM_KEYCHAIN_ACCOUNT is set but refused, so no keychain item of the user's is
// touched by a run meant for tests.
qlm_core::Result<void, SteamError> guard();

// The run's holder of the Steam Web API key: where it is kept, whether one is known, and the
// key once found. Shared between the UI thread and the runtime; every field has its own lock.
class SteamKey {
 public:
  // The in-memory store when QLM_NO_KEYCHAIN is "1", else the system keychain.
  static std::shared_ptr<SteamKey> from_environment();
  // A key kept in this object only; the keychain is never touched.
  static std::shared_ptr<SteamKey> in_memory();
  // A key kept in `store`. `is_keychain` is asked on the blocking pool before each access
  // until it says false: the store turned out to be, or has become, a memory fallback.
  static std::shared_ptr<SteamKey> in_store(std::shared_ptr<qlm_core::keychain::Store> store,
                                            std::function<bool()> is_keychain,
                                            std::chrono::milliseconds limit);

  // The key, from the cache or the store; NoKey when none or only white space is stored.
  asio::awaitable<qlm_core::Result<std::string, SteamError>> get();
  // Trims and checks the pasted text, then stores it.
  asio::awaitable<qlm_core::Result<void, SteamError>> save(std::string text);
  // Deletes the stored key; a key that is not there counts as removed.
  asio::awaitable<qlm_core::Result<void, SteamError>> remove();

  KeyStatus status() const;
  // Steam refused the key (HTTP 401 or 403).
  void mark_rejected();

  // Whether the key lives in this process only (QLM_NO_KEYCHAIN, or no keychain service).
  bool kept_in_memory() const;
  // Kept in memory because no keychain answered (not because QLM_NO_KEYCHAIN chose it).
  bool no_keychain() const;
  // The user texts of a finished save and removal, naming where the key is kept.
  std::string saved_text() const;
  std::string removed_text() const;

 private:
  SteamKey() = default;
  asio::awaitable<void> probe();
  void set_status(KeyStatus status);

  // Memory mode: the key lives in memory_ only.
  bool memory_mode_ = false;
  std::mutex memory_lock_;
  std::optional<std::string> memory_;

  std::shared_ptr<qlm_core::keychain::Store> store_;
  std::function<bool()> is_keychain_;
  std::chrono::milliseconds limit_{0};
  // 0: not asked yet, 1: keychain, 2: memory fallback.
  std::atomic<int> place_{0};

  mutable std::mutex status_lock_;
  KeyStatus status_ = KeyStatus::Unchecked;
  mutable std::mutex cached_lock_;
  std::optional<std::string> cached_;
};

}  // namespace sources::steam

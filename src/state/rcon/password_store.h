#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/result.h"

namespace asio {
class thread_pool;
}
namespace qlm_core::keychain {
class Store;
}

namespace state::rcon {

// Remembered RCON passwords, one per keychain account ("rcon:{engine}:{address}"). Every
// call may block: run them on the blocking pool only. Safe to use from several threads.
class PasswordStore {
 public:
  virtual ~PasswordStore() = default;
  // The stored password, none when the account holds nothing, or an error text.
  virtual qlm_core::Result<std::optional<std::string>, std::string> load(
      const std::string& account) = 0;
  // Replaces any password stored for the account.
  virtual qlm_core::Result<void, std::string> save(const std::string& account,
                                                   const std::string& password) = 0;
  // An account that holds nothing is removed successfully.
  virtual qlm_core::Result<void, std::string> remove(const std::string& account) = 0;
  // True when a keychain was wanted but none is available, so what is saved lasts only
  // for this session.
  virtual bool session_only() { return false; }
};

// The system keychain under the application's service (libsecret here; the in-memory store
// when no secret service answers). Errors are the keychain's display texts.
class Keychain : public PasswordStore {
 public:
  // Without a store: the system keychain, whose loads give up sooner than its saves, since a
  // connect waits for them.
  explicit Keychain(std::shared_ptr<qlm_core::keychain::Store> store = nullptr);
  qlm_core::Result<std::optional<std::string>, std::string> load(
      const std::string& account) override;
  qlm_core::Result<void, std::string> save(const std::string& account,
                                           const std::string& password) override;
  qlm_core::Result<void, std::string> remove(const std::string& account) override;
  bool session_only() override;

 private:
  std::shared_ptr<qlm_core::keychain::Store> store_;
  std::shared_ptr<qlm_core::keychain::Store> loads_;
};

// Passwords for this run only (QLM_NO_KEYCHAIN=1, tests). Never fails.
class MemoryStore : public PasswordStore {
 public:
  qlm_core::Result<std::optional<std::string>, std::string> load(
      const std::string& account) override;
  qlm_core::Result<void, std::string> save(const std::string& account,
                                           const std::string& password) override;
  qlm_core::Result<void, std::string> remove(const std::string& account) override;

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> items_;
};

// MemoryStore when QLM_NO_KEYCHAIN is exactly "1", else the keychain.
std::shared_ptr<PasswordStore> choose_store();

inline constexpr const char* kSessionOnlyLine =
    "no keychain is available; remembered passwords are kept for this session only";

// Fire-and-forget saves and removals on the blocking pool. Jobs of one account run one
// after another in the order they were started, so the user's last Remember choice is what
// the store ends up with; failures are printed as "[rcon] keychain: {}" on standard error,
// and so is, once, a save that lasts only for this session. A job that throws ends alone.
class StoreJobs : public std::enable_shared_from_this<StoreJobs> {
 public:
  StoreJobs(std::shared_ptr<PasswordStore> store, asio::thread_pool& pool);

  // With a password: save it; without: remove the account.
  void start(std::string account, std::optional<std::string> password);

  const std::shared_ptr<PasswordStore>& store() const { return store_; }

 private:
  void drain(const std::string& account);
  void run(const std::string& account, const std::optional<std::string>& password);

  std::shared_ptr<PasswordStore> store_;
  asio::thread_pool& pool_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::optional<std::string>>> queues_;
  std::atomic<bool> told_session_only_{false};
};

}  // namespace state::rcon

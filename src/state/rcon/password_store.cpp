/*
 * Reads, saves and removes RCON passwords, through the system keychain or an in-memory map, and
 * runs saves and removals in the background. StoreJobs keeps one queue per account: start appends
 * a job and posts a drain only when none is active, and drain works the queue off in order through
 * run. One mutex guards all the queues but is not held during a store call, so a slow keychain
 * does not block start.
 */
#include "state/rcon/password_store.h"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/keychain/system.h"
#include "core/steam/key.h"
#include "state/rcon/worker.h"

namespace state::rcon {

namespace key = qlm_core::steam::key;

// store_ must be initialized before loads_, because the second initializer moves the argument
// away. A given store serves both roles; without one, only the loads get kPasswordLimit.
Keychain::Keychain(std::shared_ptr<qlm_core::keychain::Store> store)
    : store_(store ? store : qlm_core::keychain::system_store()),
      loads_(store ? std::move(store) : qlm_core::keychain::system_store(kPasswordLimit)) {}

qlm_core::Result<std::optional<std::string>, std::string> Keychain::load(
    const std::string& account) {
  auto got = key::get_blocking(*loads_, account);
  if (!got) return got.error().text();
  return std::move(*got);
}

qlm_core::Result<void, std::string> Keychain::save(const std::string& account,
                                                   const std::string& password) {
  auto done = key::set_blocking(*store_, account, password);
  if (!done) return done.error().text();
  return qlm_core::Ok{};
}

qlm_core::Result<void, std::string> Keychain::remove(const std::string& account) {
  auto done = key::delete_blocking(*store_, account);
  if (!done) return done.error().text();
  return qlm_core::Ok{};
}

bool Keychain::session_only() {
  return !store_->lasting();
}

qlm_core::Result<std::optional<std::string>, std::string> MemoryStore::load(
    const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

qlm_core::Result<void, std::string> MemoryStore::save(const std::string& account,
                                                      const std::string& password) {
  std::lock_guard lock(mutex_);
  items_[account] = password;
  return qlm_core::Ok{};
}

qlm_core::Result<void, std::string> MemoryStore::remove(const std::string& account) {
  std::lock_guard lock(mutex_);
  items_.erase(account);
  return qlm_core::Ok{};
}

std::shared_ptr<PasswordStore> choose_store() {
  const char* off = std::getenv("QLM_NO_KEYCHAIN");
  if (off && std::strcmp(off, "1") == 0) return std::make_shared<MemoryStore>();
  return std::make_shared<Keychain>();
}

StoreJobs::StoreJobs(std::shared_ptr<PasswordStore> store, asio::thread_pool& pool)
    : store_(std::move(store)), pool_(pool) {}

void StoreJobs::start(std::string account, std::optional<std::string> password) {
  {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[account];
    // A running job stays at the front of its queue until it is done, so a size of 1 after this
    // push means no drain is active for the account.
    queue.push_back(std::move(password));
    // A job of this account is running: it takes this one next.
    if (queue.size() > 1) return;
  }
  // The shared pointer in the handler keeps this object alive until the queue is drained, even if
  // its owner lets go first.
  asio::post(pool_,
             [self = shared_from_this(), account = std::move(account)] { self->drain(account); });
}

void StoreJobs::run(const std::string& account, const std::optional<std::string>& password) {
  try {
    auto done = password ? store_->save(account, *password) : store_->remove(account);
    if (!done) {
      // The text is the keychain's; it never carries the password.
      fmt::print(stderr, "[rcon] keychain: {}\n", done.error());
      std::fflush(stderr);
    } else if (password && store_->session_only()) {
      // exchange returns the earlier value, so when jobs of two accounts get here at once just one
      // of them prints.
      if (!told_session_only_.exchange(true)) {
        fmt::print(stderr, "[rcon] keychain: {}\n", kSessionOnlyLine);
        std::fflush(stderr);
      }
    }
  } catch (...) {
    // A store that throws fails this job alone; the account's later jobs still run.
  }
}

void StoreJobs::drain(const std::string& account) {
  for (;;) {
    std::optional<std::string> password;
    {
      std::lock_guard lock(mutex_);
      // Copied, not popped: the entry left in the queue tells start that a drain is active.
      // Popping here would let a second drain run the same account in parallel.
      password = queues_[account].front();
    }
    run(account, password);
    // Popping and the check for empty share one lock, so a job started meanwhile is either seen
    // here or finds no queue and posts its own drain.
    std::lock_guard lock(mutex_);
    auto it = queues_.find(account);
    it->second.pop_front();
    if (it->second.empty()) {
      queues_.erase(it);
      return;
    }
  }
}

}  // namespace state::rcon

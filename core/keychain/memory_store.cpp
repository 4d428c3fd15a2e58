/*
 * Keeps secrets in one map keyed by service and account, touched only under the mutex. Names are
 * checked before locking, so a refused entry never reaches the map.
 */
#include "core/keychain/memory_store.h"

#include "core/text/utf8.h"

namespace qlm_core::keychain {

Result<std::string, Failure> MemoryStore::get(std::string_view service, std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return Failure::no_entry();
  // set checks only the names, so the bytes found here may not be text.
  if (!text::valid_utf8(it->second)) return Failure::bad_encoding();
  return it->second;
}

Result<void, Failure> MemoryStore::set(std::string_view service, std::string_view account,
                                       std::string_view secret) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return Ok{};
}

Result<void, Failure> MemoryStore::remove(std::string_view service, std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  std::lock_guard lock(mutex_);
  // erase returns how many items it removed, 0 or 1 as keys are unique.
  if (items_.erase({std::string(service), std::string(account)}) == 0) {
    return Failure::no_entry();
  }
  return Ok{};
}

std::size_t MemoryStore::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::shared_ptr<MemoryStore> memory_store() {
  // Built once, on first use, even when several threads call at the same time; all callers share
  // its items.
  static const auto store = std::make_shared<MemoryStore>();
  return store;
}

}  // namespace qlm_core::keychain

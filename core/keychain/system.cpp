/*
 * Hands out a store that chooses its backend again on every operation, so a caller can keep the
 * pointer it got even when the bus is lost later. The availability probe runs once per process,
 * while the lost-bus flag is read each time. Setting QLM_NO_KEYCHAIN to "1" skips that layer and
 * returns the memory store itself.
 */
#include "core/keychain/system.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/keychain/memory_store.h"
#include "core/keychain/secret_calls.h"
#include "core/keychain/secret_service_store.h"

namespace qlm_core::keychain {

namespace {

// Which store the process uses, settled at the first call (on the thread that makes it, a
// blocking one) and changed once at most: to memory when the bus goes away.
bool use_secret_service() {
  static std::once_flag once;
  static bool chosen = false;
  // Threads that arrive during the first probe wait for it here, so none of them reads chosen
  // before it is settled.
  std::call_once(once, [] { chosen = SecretServiceStore::available(); });
  return chosen && !SecretServiceStore::bus_lost();
}

class PlatformStore : public Store {
 public:
  explicit PlatformStore(std::chrono::milliseconds limit) : secret_(limit) {}

  Result<std::string, Failure> get(std::string_view service, std::string_view account) override {
    return backend().get(service, account);
  }
  Result<void, Failure> set(std::string_view service, std::string_view account,
                            std::string_view secret) override {
    return backend().set(service, account, secret);
  }
  Result<void, Failure> remove(std::string_view service, std::string_view account) override {
    return backend().remove(service, account);
  }
  bool lasting() override { return backend().lasting(); }

 private:
  Store& backend() {
    if (use_secret_service()) return secret_;
    return *memory_store();
  }

  SecretServiceStore secret_;
};

}  // namespace

std::shared_ptr<Store> system_store(std::chrono::milliseconds limit) {
  const char* off = std::getenv("QLM_NO_KEYCHAIN");
  if (off && std::strcmp(off, "1") == 0) return memory_store();
  // Callers with the default limit share one object. The limit is fixed at construction, so any
  // other value gets a new object of its own.
  if (limit == kCallLimit) {
    static const auto platform = std::make_shared<PlatformStore>(kCallLimit);
    return platform;
  }
  return std::make_shared<PlatformStore>(limit);
}

void cancel_all() {
  secret_calls::cancel_all();
}

}  // namespace qlm_core::keychain

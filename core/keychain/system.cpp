#include "core/keychain/system.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/keychain/memory_store.h"
#include "core/keychain/secret_service_store.h"

namespace qlm_core::keychain {

namespace {

// Picks its backend on first use, on the thread that makes the call (a blocking one).
class PlatformStore : public Store {
 public:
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
    std::call_once(once_, [this] {
      if (SecretServiceStore::available()) {
        chosen_ = std::make_shared<SecretServiceStore>();
      } else {
        chosen_ = memory_store();
      }
    });
    return *chosen_;
  }

  std::once_flag once_;
  std::shared_ptr<Store> chosen_;
};

}  // namespace

std::shared_ptr<Store> system_store() {
  const char* off = std::getenv("QLM_NO_KEYCHAIN");
  if (off && std::strcmp(off, "1") == 0) return memory_store();
  static const auto platform = std::make_shared<PlatformStore>();
  return platform;
}

}  // namespace qlm_core::keychain

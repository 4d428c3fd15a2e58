#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/keychain/store.h"

namespace qlm_core::keychain {

// Secrets kept in this process only: for QLM_NO_KEYCHAIN=1, machines without a secret
// service, and tests.
class MemoryStore : public Store {
 public:
  Result<std::string, Failure> get(std::string_view service, std::string_view account) override;
  // Stores the bytes as given, so tests can plant a value that is not text.
  Result<void, Failure> set(std::string_view service, std::string_view account,
                            std::string_view secret) override;
  Result<void, Failure> remove(std::string_view service, std::string_view account) override;
  bool lasting() override { return false; }

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// The process-wide memory store.
std::shared_ptr<MemoryStore> memory_store();

}  // namespace qlm_core::keychain

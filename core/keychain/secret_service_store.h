#pragma once

#include "core/keychain/store.h"

namespace qlm_core::keychain {

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret. Items carry
// the attributes "service" and "account" and are found by them alone.
class SecretServiceStore : public Store {
 public:
  Result<std::string, Failure> get(std::string_view service, std::string_view account) override;
  Result<void, Failure> set(std::string_view service, std::string_view account,
                            std::string_view secret) override;
  Result<void, Failure> remove(std::string_view service, std::string_view account) override;

  // Whether a secret service owns its bus name, or the bus can start one. Blocks for at most
  // a few seconds.
  static bool available();
};

}  // namespace qlm_core::keychain

#pragma once

#include <chrono>

#include "core/keychain/bus_probe.h"
#include "core/keychain/store.h"

namespace qlm_core::keychain {

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret. Items carry
// the attributes "service" and "account" and are found by them alone.
class SecretServiceStore : public Store {
 public:
  // Each call gives up after `limit` (Failure::TimedOut).
  explicit SecretServiceStore(std::chrono::milliseconds limit = kCallLimit) : limit_(limit) {}

  Result<std::string, Failure> get(std::string_view service, std::string_view account) override;
  Result<void, Failure> set(std::string_view service, std::string_view account,
                            std::string_view secret) override;
  Result<void, Failure> remove(std::string_view service, std::string_view account) override;

  // Whether the session bus closed the connection the calls use during the run; every call
  // fails from then on.
  static bool bus_lost();

  // How long the probe waits for the bus and its answers.
  static constexpr std::chrono::milliseconds kProbeLimit = kBusProbeLimit;

  // What asking the session bus found.
  using Bus = SessionBus;

  // Asks the session bus whether a secret service owns its bus name, or the bus can start
  // one (see session_bus_answer). Blocks for at most `limit`. Without a session bus named it
  // answers at once: no bus is started. The first answer holds for the run.
  static Bus session_bus(std::chrono::milliseconds limit = kProbeLimit) {
    return session_bus_answer(limit).bus;
  }

  // Whether session_bus found a secret service.
  static bool available(std::chrono::milliseconds limit = kProbeLimit) {
    return session_bus(limit) == Bus::Service;
  }

  // Whether the environment names a session bus (see keychain::session_bus_named).
  static bool session_bus_named() { return keychain::session_bus_named(); }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace qlm_core::keychain

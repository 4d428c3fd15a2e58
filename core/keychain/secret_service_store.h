#pragma once

#include <chrono>

#include "core/keychain/store.h"

namespace qlm_core::keychain {

// A session bus address that names no bus: the bus libraries fail to connect to it at once
// and start none.
inline constexpr char kNoSessionBus[] = "disabled:";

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
  static constexpr std::chrono::milliseconds kProbeLimit{3000};

  // What asking the session bus found.
  enum class Bus {
    Unnamed,    // none is named (see session_bus_named): it is not asked
    Silent,     // named, but did not answer within the limit
    NoService,  // answered; no secret service owns its name and none can be started
    Service,    // answered; a secret service owns its name or can be started
    Closed,     // named, but nothing listens there, or it closed the connection at once
    Garbled,    // named, but what came back is not the bus protocol
  };

  // Asks the session bus whether a secret service owns its bus name, or the bus can start
  // one. Blocks for at most `limit`. Without a session bus named it answers at once: no bus
  // is started. The first answer holds for the run.
  static Bus session_bus(std::chrono::milliseconds limit = kProbeLimit);

  // Whether session_bus found a secret service.
  static bool available(std::chrono::milliseconds limit = kProbeLimit) {
    return session_bus(limit) == Bus::Service;
  }

  // Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS (other than an
  // "autolaunch:" one or kNoSessionBus) or the socket "bus" in XDG_RUNTIME_DIR. Without
  // one, asking for the bus would launch a bus daemon that outlives the program.
  static bool session_bus_named();

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace qlm_core::keychain

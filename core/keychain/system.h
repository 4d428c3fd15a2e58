#pragma once

#include <memory>

#include "core/keychain/store.h"

namespace qlm_core::keychain {

// The keychain of this machine: the process-wide memory store when QLM_NO_KEYCHAIN is "1";
// otherwise the secret service, or the memory store when no secret service answers (found
// out at the first call, which therefore may block for a few seconds).
std::shared_ptr<Store> system_store();

}  // namespace qlm_core::keychain

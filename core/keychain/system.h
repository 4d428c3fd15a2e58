#pragma once

#include <chrono>
#include <memory>

#include "core/keychain/store.h"

namespace qlm_core::keychain {

// The keychain of this machine: the process-wide memory store when QLM_NO_KEYCHAIN is "1";
// otherwise the secret service, or the memory store when no secret service answers (found
// out at the first call, which therefore may block for a few seconds). Each call gives up
// after `limit`. When the session bus goes away during the run, the memory store takes over
// for the rest of it, told once on standard error.
std::shared_ptr<Store> system_store(std::chrono::milliseconds limit = kCallLimit);

// Ends every keychain call in flight at once and makes later ones fail at once
// (Failure::Cancelled): the program calls it as it quits, before it waits for its threads.
void cancel_all();

}  // namespace qlm_core::keychain

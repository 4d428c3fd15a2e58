#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/keychain/store.h"

// Calls to the secret service, each with a limit and all of them cancellable. They run on one
// thread of their own ("qlm-keychain") that nobody joins: a keychain whose prompt is never
// answered holds no thread the program waits for. The bus connection they share never ends
// the process when the bus goes away; it ends the keychain for the run instead.
namespace qlm_core::keychain::secret_calls {

enum class Action { Get, Set, Remove };

// Calls still unanswered past which new ones fail at once (Failure::TimedOut), so a keychain
// that never answers cannot grow the program. The bus library never ends a call whose unlock
// prompt was dismissed, so each such call keeps its place for the run.
inline constexpr std::size_t kMaxPending = 32;

// What a call ended by a lost bus says.
inline constexpr char kBusLost[] = "the session bus closed the connection";

// Runs the action and waits at most `limit` for it (Failure::TimedOut past it, and the call
// is cancelled). Get yields the secret, Set and Remove an empty text. Fails at once with
// Failure::Cancelled after cancel_all, and with kBusLost once the bus has gone away.
Result<std::string, Failure> run(Action action, std::string service, std::string account,
                                 std::string secret, std::chrono::milliseconds limit);

// Whether the session bus the calls use closed its connection during the run.
bool bus_lost();

// Ends every call in flight at once (Failure::Cancelled) and makes later ones fail at once.
void cancel_all();

}  // namespace qlm_core::keychain::secret_calls

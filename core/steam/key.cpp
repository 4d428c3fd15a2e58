/*
 * Reads, stores and deletes secrets under one keychain service and turns keychain failures into
 * SteamError. The blocking functions do the work on a given store, and their shorter overloads
 * pass the system store. The coroutines pick the account, pack a blocking call into a lambda and
 * give it to run_blocking, which waits for it no longer than the limit. Each lambda owns its
 * store, account and secret, because the call may still be running after the coroutine has stopped
 * waiting.
 */
#include "core/steam/key.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

#include "core/keychain/system.h"
#include "core/runtime/blocking.h"
#include "core/runtime/timeout.h"
#include "core/text/utf8.h"

namespace qlm_core::steam::key {

namespace {

const char kDidNotFinish[] = "the keychain call did not finish";

bool is_test_account(std::string_view name) {
  // The lower bound of 6 demands at least one character after the prefix: "test-" is refused,
  // "test-a" passes.
  if (name.size() < 6 || name.size() > 64 || name.substr(0, 5) != "test-") return false;
  for (char c : name.substr(5)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Runs a blocking keychain call on the pool, raced against the limit: the call itself cannot
// be interrupted, so a late result is dropped.
template <typename R, typename F>
asio::awaitable<Result<R, SteamError>> run_blocking(F call, std::chrono::milliseconds limit) {
  // A call that throws ends without a result, like one that never comes back.
  auto guarded = [call = std::move(call)]() mutable -> Result<R, SteamError> {
    try {
      return call();
    } catch (...) {
      return SteamError::keychain(kDidNotFinish);
    }
  };
  // An exception from queuing or waiting ends in the same error as a time-out, so callers see a
  // Result and not a std::exception.
  try {
    auto op = runtime::blocking(std::move(guarded));
    auto done = co_await runtime::with_timeout(std::move(op), limit);
    // Two layers: done tells whether the call ended in time, and *done is the call's own Result,
    // which may itself hold a keychain error.
    if (done) co_return std::move(*done);
  } catch (const std::exception&) {
  }
  co_return SteamError::keychain(kDidNotFinish);
}

}  // namespace

std::string account() {
  const char* value = std::getenv("QLM_KEYCHAIN_ACCOUNT");
  // A value that fails the test is not reported; the normal account is used instead.
  if (value && is_test_account(value)) return value;
  return kAccount;
}

bool is_key_format(std::string_view key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The return after the switch serves a kind that no case names, so the failure's text still
// reaches the caller.
SteamError translate(const keychain::Failure& failure) {
  using Kind = keychain::Failure::Kind;
  switch (failure.kind) {
    case Kind::Platform:
      return SteamError::keychain(failure.text);
    case Kind::NoAccess:
      return SteamError::keychain(
          fmt::format("access denied or keychain locked ({})", failure.text));
    case Kind::NoEntry:
      return SteamError::keychain("no entry");
    case Kind::BadEncoding:
      return SteamError::keychain("the stored value is not text; clear it and set it again");
    case Kind::TooLong:
      return SteamError::keychain(
          fmt::format("{} is longer than {}", failure.attribute, failure.limit));
    case Kind::Invalid:
      return SteamError::keychain(fmt::format("invalid {}: {}", failure.attribute, failure.text));
    case Kind::Ambiguous:
      return SteamError::keychain("several keychain entries match");
    case Kind::TimedOut:
    case Kind::Cancelled:
      return SteamError::keychain(kDidNotFinish);
  }
  return SteamError::keychain(failure.text);
}

Result<std::optional<std::string>, SteamError> get_blocking(keychain::Store& store,
                                                            const std::string& account) {
  auto secret = store.get(kService, account);
  if (secret) return std::optional<std::string>(std::move(*secret));
  // A missing item is a successful answer with an empty optional, which lets callers tell "no key
  // stored" from "the keychain failed".
  if (secret.error().kind == keychain::Failure::Kind::NoEntry) {
    return std::optional<std::string>();
  }
  return translate(secret.error());
}

Result<void, SteamError> set_blocking(keychain::Store& store, const std::string& account,
                                      const std::string& secret) {
  // The secret is passed on unchecked: trimming and the format test belong to set, so a direct
  // caller must do its own checks.
  auto done = store.set(kService, account, secret);
  if (!done) return translate(done.error());
  return Ok{};
}

Result<void, SteamError> delete_blocking(keychain::Store& store, const std::string& account) {
  auto done = store.remove(kService, account);
  // Counting a missing item as success makes deletion repeatable: a second call gives the same
  // result as the first.
  if (!done && done.error().kind != keychain::Failure::Kind::NoEntry) {
    return translate(done.error());
  }
  return Ok{};
}

Result<std::optional<std::string>, SteamError> get_blocking(const std::string& account) {
  return get_blocking(*keychain::system_store(), account);
}

Result<void, SteamError> set_blocking(const std::string& account, const std::string& secret) {
  return set_blocking(*keychain::system_store(), account, secret);
}

Result<void, SteamError> delete_blocking(const std::string& account) {
  return delete_blocking(*keychain::system_store(), account);
}

asio::awaitable<Result<std::optional<std::string>, SteamError>> get(
    std::shared_ptr<keychain::Store> store, std::chrono::milliseconds limit) {
  // account() runs when the coroutine is first resumed, not when it is created, so a change of the
  // environment variable in between still counts.
  auto call = [store = std::move(store), name = account()] { return get_blocking(*store, name); };
  // The result type is spelled out because it can't be deduced from the arguments of run_blocking.
  co_return co_await run_blocking<std::optional<std::string>>(std::move(call), limit);
}

asio::awaitable<Result<void, SteamError>> set(std::string key,
                                              std::shared_ptr<keychain::Store> store,
                                              std::chrono::milliseconds limit) {
  std::string trimmed(text::trim(key));
  // Emptiness is tested first to tell the two errors apart: a text of blanks gives no_key, 31 hex
  // digits give invalid_key.
  if (trimmed.empty()) co_return SteamError::no_key();
  if (!is_key_format(trimmed)) co_return SteamError::invalid_key();
  // The trimmed copy is what gets stored, so blanks pasted around a key never reach the keychain.
  auto call = [store = std::move(store), name = account(), secret = std::move(trimmed)] {
    return set_blocking(*store, name, secret);
  };
  co_return co_await run_blocking<void>(std::move(call), limit);
}

asio::awaitable<Result<void, SteamError>> remove(std::shared_ptr<keychain::Store> store,
                                                 std::chrono::milliseconds limit) {
  auto call = [store = std::move(store), name = account()] {
    return delete_blocking(*store, name);
  };
  co_return co_await run_blocking<void>(std::move(call), limit);
}

asio::awaitable<Result<std::optional<std::string>, SteamError>> get() {
  // Not a coroutine itself: system_store() is called at once and its result moves into the
  // coroutine's own parameters, so nothing dangles if the caller awaits later.
  return get(keychain::system_store(), kCallLimit);
}

asio::awaitable<Result<void, SteamError>> set(std::string key) {
  return set(std::move(key), keychain::system_store(), kCallLimit);
}

asio::awaitable<Result<void, SteamError>> remove() {
  return remove(keychain::system_store(), kCallLimit);
}

}  // namespace qlm_core::steam::key

#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/keychain/store.h"
#include "core/result.h"
#include "core/steam/error.h"

// The Steam Web API key in the system keychain, and the blocking item access that the
// remote console's password store shares.
namespace qlm_core::steam::key {

// Every keychain item of the application has this service.
inline constexpr char kService[] = "com.vantro.tarvik";
inline constexpr char kAccount[] = "steam-web-api-key";
// How long an asynchronous call waits for the keychain before giving up on it.
inline constexpr std::chrono::milliseconds kCallLimit{60000};

// The account of the Steam key: QLM_KEYCHAIN_ACCOUNT when it is a test name ("test-" then
// letters, digits, "-" or "_", 6 to 64 bytes), else kAccount. Read at each call.
std::string account();

// Whether a text is a key: exactly 32 ASCII hexadecimal digits.
bool is_key_format(std::string_view key);

// A keychain failure as SteamError::Keychain with its short text.
SteamError translate(const keychain::Failure& failure);

// Blocking item access under kService on the given store (the system keychain without one).
Result<std::optional<std::string>, SteamError> get_blocking(const std::string& account);
Result<void, SteamError> set_blocking(const std::string& account, const std::string& secret);
Result<void, SteamError> delete_blocking(const std::string& account);
Result<std::optional<std::string>, SteamError> get_blocking(keychain::Store& store,
                                                            const std::string& account);
Result<void, SteamError> set_blocking(keychain::Store& store, const std::string& account,
                                      const std::string& secret);
Result<void, SteamError> delete_blocking(keychain::Store& store, const std::string& account);

// The Steam key on the runtime's blocking pool. get returns the secret as stored (none when
// there is no item); set trims and checks the key before it touches the keychain; remove
// succeeds when there is no item. A call the keychain does not finish within the limit
// fails with "the keychain call did not finish".
asio::awaitable<Result<std::optional<std::string>, SteamError>> get();
asio::awaitable<Result<void, SteamError>> set(std::string key);
asio::awaitable<Result<void, SteamError>> remove();

asio::awaitable<Result<std::optional<std::string>, SteamError>> get(
    std::shared_ptr<keychain::Store> store, std::chrono::milliseconds limit);
asio::awaitable<Result<void, SteamError>> set(std::string key,
                                              std::shared_ptr<keychain::Store> store,
                                              std::chrono::milliseconds limit);
asio::awaitable<Result<void, SteamError>> remove(std::shared_ptr<keychain::Store> store,
                                                 std::chrono::milliseconds limit);

}  // namespace qlm_core::steam::key

/*
 * Turns each store call into one blocking secret_calls::run, which works on the keychain thread
 * and waits at most limit_. Names are checked first, so a refused entry neither reaches the bus
 * nor takes a pending place.
 */
#include "core/keychain/secret_service_store.h"

#include <string>

#include "core/keychain/secret_calls.h"
#include "core/text/utf8.h"

namespace qlm_core::keychain {

Result<std::string, Failure> SecretServiceStore::get(std::string_view service,
                                                     std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  return secret_calls::run(secret_calls::Action::Get, std::string(service), std::string(account),
                           {}, limit_);
}

Result<void, Failure> SecretServiceStore::set(std::string_view service, std::string_view account,
                                              std::string_view secret) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  // get would fail with BadEncoding on such bytes, so they are refused before they can replace a
  // readable secret.
  if (!text::valid_utf8(secret)) return Failure::invalid("secret", "not valid UTF-8");
  auto done = secret_calls::run(secret_calls::Action::Set, std::string(service),
                                std::string(account), std::string(secret), limit_);
  if (!done) return done.error();
  return Ok{};
}

Result<void, Failure> SecretServiceStore::remove(std::string_view service,
                                                 std::string_view account) {
  if (auto ok = check_entry(service, account); !ok) return ok.error();
  // TimedOut leaves open whether the item is gone: the cancel follows the wait and may come too
  // late.
  auto done = secret_calls::run(secret_calls::Action::Remove, std::string(service),
                                std::string(account), {}, limit_);
  if (!done) return done.error();
  return Ok{};
}

bool SecretServiceStore::bus_lost() {
  // The flag is process-wide and never reset, so it holds for every instance.
  return secret_calls::bus_lost();
}

}  // namespace qlm_core::keychain

/*
 * Checks service before account and stops at the first failure, so when both are empty only
 * service is reported, with the reason "empty".
 */
#include "core/keychain/store.h"

#include "core/text/utf8.h"

namespace qlm_core::keychain {

Result<void, Failure> check_entry(std::string_view service, std::string_view account) {
  for (auto [name, value] : {std::pair{"service", service}, std::pair{"account", account}}) {
    if (value.empty()) return Failure::invalid(name, "empty");
    if (!text::valid_utf8(value)) return Failure::invalid(name, "not valid UTF-8");
  }
  return Ok{};
}

}  // namespace qlm_core::keychain

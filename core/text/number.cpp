/*
 * Puts a comma wherever the digits still to come are a multiple of three: 1234567 gets them before
 * indexes 1 and 4.
 */
#include "core/text/number.h"

namespace qlm_core::text {

std::string grouped(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace qlm_core::text

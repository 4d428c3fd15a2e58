/*
 * Text checks and conversions shared by the RCON code: validate limits what goes out,
 * decode_output makes received bytes valid UTF-8.
 */
#include "core/rcon/text.h"

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace qlm_core::rcon {

Result<void> validate(std::string_view name, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Error::invalid_input(fmt::format("{} contains a NUL byte", name));
  }
  if (text.size() > kMaxInputBytes) {
    return Error::invalid_input(fmt::format("{} is longer than {} bytes", name, kMaxInputBytes));
  }
  return Ok{};
}

std::string decode_output(std::string_view bytes) {
  return qlm_core::text::lossy(bytes);
}

Error output_too_large() {
  // The limit is divided down to whole MiB for the message: 4194304 / 1048576 = 4.
  return Error::protocol(fmt::format("rcon output exceeds {} MiB", kMaxOutputBytes / 1048576));
}

}  // namespace qlm_core::rcon

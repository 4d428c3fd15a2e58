#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::rcon {

// Longest password or command text, in bytes.
inline constexpr std::size_t kMaxInputBytes = 4000;
// Most output one command may produce, in bytes (4 MiB).
inline constexpr std::size_t kMaxOutputBytes = 4194304;

// Refuses a text that cannot travel in one request: a NUL byte, or more than 4000 bytes.
// The name ("password", "command") is the word used in the message.
Result<void> validate(std::string_view name, std::string_view text);

// Server output is bytes; each invalid UTF-8 sequence becomes U+FFFD.
std::string decode_output(std::string_view bytes);

// "rcon output exceeds 4 MiB", shared by both engines.
Error output_too_large();

}  // namespace qlm_core::rcon

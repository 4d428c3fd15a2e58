#pragma once

#include <string>
#include <string_view>

namespace qlm_core::logs {

// Bytes as UTF-8 text: each invalid sequence becomes U+FFFD and every NUL is dropped.
std::string lossy_utf8_without_nul(std::string_view bytes);

// The C locale's white space: log lines are ASCII-framed.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace qlm_core::logs

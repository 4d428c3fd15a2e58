/*
 * Filters text one decoded character at a time, copying the original bytes of what it keeps.
 */
#include "core/text/clean.h"

#include "core/text/utf8.h"

namespace qlm_core::text {

bool is_unsafe(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

std::string strip_unsafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto before = text;
    auto c = pop_char(text);
    if (!c) {
      // pop_char removes nothing on failure, so the bad byte is kept and stepped over here, or the
      // loop would not end.
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (!is_unsafe(*c)) out.append(before.substr(0, before.size() - text.size()));
  }
  return out;
}

}  // namespace qlm_core::text

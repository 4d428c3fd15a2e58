/*
 * Recognises three log datagram forms behind a four-byte 0xFF header: "log ", 'R', and 'S' with a
 * secret before the line. Anything else gives nullopt. The returned line is a view into the
 * caller's bytes, which must outlive it, while the secret is a copy.
 */
#include "core/logs/packet.h"

namespace qlm_core::logs::packet {

namespace {

constexpr std::string_view kHeader("\xFF\xFF\xFF\xFF", 4);
constexpr std::size_t kMaxSecret = 32;

bool is_secret_char(char c) {
  return c == '-' || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<Decoded> decode(std::string_view data) {
  if (data.size() < 4 || data.substr(0, 4) != kHeader) return std::nullopt;
  Decoded out;
  if (data.size() >= 8 && data.substr(4, 4) == "log ") {
    out.line = data.substr(8);
  } else if (data.size() == 4) {
    return std::nullopt;
  } else if (data[4] == 'R') {
    out.line = data.substr(5);
  } else if (data[4] == 'S') {
    std::string_view after = data.substr(5);
    if (after.size() < 2) return std::nullopt;
    std::optional<std::size_t> match;
    for (std::size_t off = 0; off <= kMaxSecret; ++off) {
      // Each earlier pass made sure two bytes remained, so off never exceeds the size and the
      // subtraction cannot wrap.
      if (after.size() - off < 2) return std::nullopt;
      if (after[off] == 'L' && after[off + 1] == ' ') {
        match = off;
        break;
      }
    }
    // After 'S', "123L text" matches at 3, giving secret "123" and line "L text". An empty secret
    // is refused.
    if (!match || *match == 0) return std::nullopt;
    std::string_view secret = after.substr(0, *match);
    for (char c : secret) {
      if (!is_secret_char(c)) return std::nullopt;
    }
    out.secret = std::string(secret);
    out.line = after.substr(*match);
  } else {
    return std::nullopt;
  }
  while (!out.line.empty()) {
    char last = out.line.back();
    if (last != '\0' && last != '\r' && last != '\n') break;
    out.line.remove_suffix(1);
  }
  return out;
}

}  // namespace qlm_core::logs::packet

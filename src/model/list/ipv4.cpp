/*
 * Parses IPv4 addresses and bounded decimal numbers digit by digit, giving nothing for malformed
 * input so that a caller can read the text another way.
 */
#include "model/list/ipv4.h"

namespace model::list {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = text.find('.', pos);
    std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    // An empty part catches "1..2" and a trailing dot. Three digits at most keep the value under
    // 1000, so it can't overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return {};
    std::uint32_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 255 || ++parts > 4) return std::nullopt;
    address = (address << 8) | value;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return address;
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value never exceeds max before the next multiplication and
    // 64 bits suffice for text of any length.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace model::list

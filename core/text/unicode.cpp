/*
 * Walks UTF-8 text from the front through pop_char, which decodes one character and shortens the
 * view it was given. The validity check, the trimming, the counting and the cutting are loops over
 * it. A failed pop leaves the view unchanged, so a caller must stop or step over a byte itself.
 */
#include "core/text/unicode.h"

namespace qlm_core::text {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<char32_t> pop_char(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    text.remove_prefix(1);
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // min is the smallest value that needs this length, so overlong forms fail: C0 80 gives 0, below
  // 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  text.remove_prefix(len);
  return c;
}

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    if (!pop_char(text)) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  std::string_view rest = text;
  std::size_t start = 0;
  while (!rest.empty()) {
    auto before = rest;
    auto c = pop_char(rest);
    if (!c || !is_space(*c)) {
      rest = before;
      break;
    }
    start = text.size() - rest.size();
  }
  // Walk back from the end: a character starts at a byte that is not a continuation byte.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto tail = text.substr(begin, end - begin);
    auto c = pop_char(tail);
    // The tail must be used up exactly; a space followed by a stray continuation byte is not white
    // space at the end.
    if (!c || !tail.empty() || !is_space(*c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // Steps one byte past invalid input, which keeps the loop moving and counts that byte as one.
    if (!pop_char(text)) text.remove_prefix(1);
    ++count;
  }
  return count;
}

std::string_view take_chars(std::string_view text, std::size_t max_chars) {
  std::string_view rest = text;
  for (std::size_t n = 0; n < max_chars && !rest.empty(); ++n) {
    if (!pop_char(rest)) rest.remove_prefix(1);
  }
  return text.substr(0, text.size() - rest.size());
}

}  // namespace qlm_core::text

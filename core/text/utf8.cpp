/*
 * Decodes UTF-8 strictly in decode, which reports the value, the bytes taken and whether they were
 * valid; the functions that read text build on it. They differ in how they treat invalid input:
 * lossy replaces it, trimming stops at it, pop_char refuses it, and counting and cutting step over
 * it one byte at a time. The trimming and cutting functions return views into the caller's text,
 * which must outlive them.
 */
#include "core/text/utf8.h"

namespace qlm_core::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

Decoded decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  // The sequence length and the allowed range of its second byte, which rules out
  // overlong forms, surrogates and values past U+10FFFF.
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t value = 0;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 80 would decode to U+D800, a surrogate, so the second byte stops at 9F.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementChar, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) return {kReplacementChar, k, false};
    const unsigned char b = byte(pos + k);
    // The length covers only the bytes accepted so far, so the one that broke the sequence is
    // decoded afresh: E2 82 41 is invalid with length 2, and the 'A' survives.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {kReplacementChar, k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

// Does not check c: a surrogate or a value past U+10FFFF would come out as invalid UTF-8, so the
// caller must pass a scalar value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy(std::string_view bytes, Nul nul) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of plain ASCII are copied whole.
    std::size_t ascii = i;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80 &&
           (nul == Nul::Keep || bytes[ascii] != '\0')) {
      ++ascii;
    }
    out.append(bytes.substr(i, ascii - i));
    i = ascii;
    if (i >= bytes.size()) break;
    // A NUL gets here only with Nul::Drop, because with Nul::Keep the run above has already copied
    // it.
    if (bytes[i] == '\0') {
      ++i;
      continue;
    }
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append(kReplacement);
    }
    i += d.length;
  }
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<char32_t> pop_char(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const Decoded d = decode(text, 0);
  if (!d.valid) return std::nullopt;
  text.remove_prefix(d.length);
  return d.value;
}

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    if (!pop_char(text)) return false;
  }
  return true;
}

std::string_view trim_end(std::string_view text) {
  // Walk back from the end: a character starts at a byte that is not a continuation byte.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    // A character has at most four bytes, so the walk back stops there even in a long run of
    // continuation bytes.
    while (begin > 0 && end - begin < 4 &&
           (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
      --begin;
    }
    const Decoded d = decode(text, begin);
    // The character must end exactly at end; otherwise stray bytes follow it and the trimming
    // stops.
    if (!d.valid || begin + d.length != end || !is_space(d.value)) break;
    end = begin;
  }
  return text.substr(0, end);
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Decoded d = decode(text, start);
    if (!d.valid || !is_space(d.value)) break;
    start += d.length;
  }
  return text.substr(start);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const Decoded d = decode(text, i);
    // Steps one byte on invalid input, not d.length, so a cut-off E2 82 counts as two here
    // although lossy makes one U+FFFD of it.
    i += d.valid ? d.length : 1;
  }
  return count;
}

std::string_view take_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) {
    const Decoded d = decode(text, i);
    i += d.valid ? d.length : 1;
  }
  return text.substr(0, i);
}

}  // namespace qlm_core::text

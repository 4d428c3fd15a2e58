/*
 * Wraps the core UTF-8 routines and adds lower-casing with a fast path for pure ASCII. White-space
 * search steps through code points, while append_lower scans whole words to choose between bit
 * arithmetic and Qt.
 */
#include "model/text/text.h"

#include <QString>

#include <cstdint>
#include <cstring>

#include "core/text/utf8.h"

namespace model::text {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto d = qlm_core::text::decode(text, pos);
  // An invalid sequence advances by one byte, so loops over the text always make progress.
  pos += d.valid ? d.length : 1;
  return d.value;
}

bool is_white_space(char32_t c) {
  return qlm_core::text::is_space(c);
}

std::string_view trim_end(std::string_view text) {
  return qlm_core::text::trim_end(text);
}

std::string_view trim(std::string_view text) {
  return qlm_core::text::trim(text);
}

bool has_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_white_space(next_code_point(text, pos))) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void append_lower(std::string& out, std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::size_t words = text.size() / 8;
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i * 8, 8);
    high |= w;
  }
  for (std::size_t i = words * 8; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  // A set high bit means some byte is not ASCII. Qt's result can differ in length from the input,
  // so it is appended, not written in place.
  if (high & kHigh) {
    QByteArray bytes =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return;
  }
  // Only the part appended from here on is lowered; what `out` already held stays untouched.
  const std::size_t at = out.size();
  out.append(text);
  char* p = out.data() + at;
  // Eight ASCII bytes at a time: no byte can carry into the next, so the high bit of each
  // sum says whether that byte is at least 'A' or above 'Z'.
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, p + i * 8, 8);
    // 'A' (0x41) + 0x3F gives 0x80 and 'Z' (0x5A) + 0x25 gives 0x7F, so just the capitals keep
    // their high bit. Shifted right by two it becomes 0x20, the bit that turns 0x41 into 0x61.
    std::uint64_t upper = (w + 0x3F3F3F3F3F3F3F3FULL) & ~(w + 0x2525252525252525ULL) & kHigh;
    w |= upper >> 2;
    std::memcpy(p + i * 8, &w, 8);
  }
  for (std::size_t i = words * 8; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    // The unsigned cast wraps bytes below 'A' to large values ('0' gives 239), so one comparison
    // tests both ends.
    p[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
}

std::string lower(std::string_view text) {
  std::string out;
  append_lower(out, text);
  return out;
}

}  // namespace model::text

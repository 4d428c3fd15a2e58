#include "model/text/text.h"

#include <QString>

#include <cstdint>
#include <cstring>

namespace model::text {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    if (!is_white_space(next_code_point(text, pos))) {
      pos = at;
      break;
    }
  }
  return trim_end(text.substr(pos));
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
  if (high & kHigh) {
    QByteArray bytes =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return;
  }
  const std::size_t at = out.size();
  out.append(text);
  char* p = out.data() + at;
  // Eight ASCII bytes at a time: no byte can carry into the next, so the high bit of each
  // sum says whether that byte is at least 'A' or above 'Z'.
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, p + i * 8, 8);
    std::uint64_t upper = (w + 0x3F3F3F3F3F3F3F3FULL) & ~(w + 0x2525252525252525ULL) & kHigh;
    w |= upper >> 2;
    std::memcpy(p + i * 8, &w, 8);
  }
  for (std::size_t i = words * 8; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    p[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
}

std::string lower(std::string_view text) {
  std::string out;
  append_lower(out, text);
  return out;
}

}  // namespace model::text

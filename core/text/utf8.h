#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one place UTF-8 is walked. Decoding is strict: overlong forms, surrogates and values
// past U+10FFFF are invalid.
namespace qlm_core::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character.
struct Decoded {
  char32_t value;      // U+FFFD when invalid
  std::size_t length;  // bytes taken; for an invalid sequence its maximal invalid prefix (>= 1)
  bool valid;
};

// Decodes the UTF-8 character at text[pos] (pos < text.size()).
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// Bytes as UTF-8 text: each maximal invalid sequence becomes one U+FFFD; with Nul::Drop
// every NUL byte is removed as well.
enum class Nul { Keep, Drop };
std::string lossy(std::string_view bytes, Nul nul = Nul::Keep);

// White space as Unicode defines it (the White_Space property).
bool is_space(char32_t c);

// Decodes the UTF-8 character at the start of text and removes it; nullopt (and nothing
// removed) for an empty text or an invalid sequence.
std::optional<char32_t> pop_char(std::string_view& text);

bool valid_utf8(std::string_view text);

// UTF-8 text without Unicode white space at both ends, at its start only, or at its end
// only. An invalid sequence is not white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Characters (Unicode scalar values) of valid UTF-8 text; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

// The first max_chars characters of the text, never splitting a character.
std::string_view take_chars(std::string_view text, std::size_t max_chars);

}  // namespace qlm_core::text

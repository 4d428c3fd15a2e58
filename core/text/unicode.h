#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qlm_core::text {

// White space as Unicode defines it (the White_Space property).
bool is_space(char32_t c);

// Decodes the UTF-8 character at the start of text and removes it; nullopt (and nothing
// removed) for an empty text or an invalid sequence.
std::optional<char32_t> pop_char(std::string_view& text);

bool valid_utf8(std::string_view text);

// UTF-8 text without Unicode white space at both ends.
std::string_view trim(std::string_view text);

// Characters (Unicode scalar values) of valid UTF-8 text; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

// The first max_chars characters of the text, never splitting a character.
std::string_view take_chars(std::string_view text, std::size_t max_chars);

}  // namespace qlm_core::text

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 helpers shared by the server list model. Invalid byte sequences never stop
// them: a bad byte reads as a code point of its own that is neither space nor letter.
namespace model::text {

// Decodes the code point at text[pos] and advances pos; a bad byte gives 0xFFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// The text without trailing Unicode white space.
std::string_view trim_end(std::string_view text);

// Whether any Unicode white space occurs in the text.
bool has_white_space(std::string_view text);

// Unicode lower case. ASCII text is lowered in place; other text goes through Qt.
std::string lower(std::string_view text);

// Appends the Unicode lower case of `text`, which must not point into `out`.
void append_lower(std::string& out, std::string_view text);

// ASCII lower case only.
std::string ascii_lower(std::string_view text);

}  // namespace model::text

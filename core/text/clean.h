#pragma once

#include <string>
#include <string_view>

namespace qlm_core::text {

// Whether a character must never reach the screen from text that others sent us: the C0 and
// C1 controls, delete, the direction marks, line and paragraph separators, the bidirectional
// embeddings, overrides and isolates, and the Arabic letter mark.
bool is_unsafe(char32_t c);

// The text without its unsafe characters; everything else, invalid bytes included, passes
// unchanged.
std::string strip_unsafe(std::string_view text);

}  // namespace qlm_core::text

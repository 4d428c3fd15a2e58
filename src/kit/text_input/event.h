#pragma once

#include <cstdint>

namespace kit::text_input {

// What a text field tells its owner; the owner reads the text itself. The text area and the
// number field report with the same type.
enum class TextInputEvent : std::uint8_t { Changed = 0, Submit = 1 };

}  // namespace kit::text_input

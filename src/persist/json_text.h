#pragma once

#include <optional>
#include <string>

#include "core/json/strict.h"

namespace persist {

// The one text form of the JSON files: two-space indentation, members in insertion order,
// "{}" and "[]" for empty containers, UTF-8 as is, and a final line break.
std::string pretty_json(const qlm_core::json::Value& value);

// A multi-line text member as read from a file: CR LF and lone CR become LF, white space at
// the end goes, and what is left empty gives nothing. Absent (nullptr) or not a string
// gives nothing.
std::optional<std::string> clean_multiline(const qlm_core::json::Value* value);

}  // namespace persist

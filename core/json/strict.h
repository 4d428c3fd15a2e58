#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::json {

// Strict JSON reading shared by every file and network format: UTF-8 is checked, and with
// reject_duplicates a key given twice in one object is an error. Error texts are
// "{description} at line {L} column {C}" (1-based, columns counted in bytes).
// Objects keep their members in document order.
using Value = nlohmann::ordered_json;

struct Options {
  bool reject_duplicates = true;
};

struct ParseError {
  std::string description;  // e.g. "duplicate field `top`", "trailing comma"
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text() const;
};

Result<Value, ParseError> parse(std::string_view text, Options options = {});

// Shortest text that reads back as the same double, with ".0" for whole numbers (240.0).
std::string format_float(double value);

}  // namespace qlm_core::json

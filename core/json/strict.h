#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qlm_core::json {

// Strict JSON reading shared by every file and network format: UTF-8 is checked, and with
// reject_duplicates a key given twice in one object is an error. Error texts are
// "{description} at line {L} column {C}" (1-based, columns counted in bytes).
// Objects keep their members in document order.
using Value = nlohmann::ordered_json;

struct Options {
  bool reject_duplicates = true;
  // With reject_duplicates off: when set, receives the JSON pointer ("/a/0") of every
  // object in which a key came twice (the later value is kept), for readers that refuse
  // only some objects.
  std::vector<std::string>* duplicates = nullptr;
};

struct ParseError {
  std::string description;  // e.g. "duplicate field `top`", "trailing comma"
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text() const;
};

Result<Value, ParseError> parse(std::string_view text, Options options = {});

// One array member of a top-level object read element by element: each element goes to
// `element` as soon as it is complete and is not kept, so a huge list costs one element's
// tree at a time. Elements already handed out are not taken back when the document fails
// later; the caller drops them on an error.
struct Streamed {
  std::string member;  // the top-level key, e.g. "servers"
  std::function<void(Value&&)> element;
};

// As parse(), with the checks, member order and error texts unchanged, but the elements of
// the streamed member go to its callback and the document holds that member as an empty
// array. Duplicate pointers inside it count the elements handed out ("/servers/3").
Result<Value, ParseError> parse(std::string_view text, const Streamed& streamed,
                                Options options = {});

// Shortest text that reads back as the same double, with ".0" for whole numbers (240.0).
std::string format_float(double value);

// The same for a 32-bit float: the shortest text that reads back as the same float
// (0.64f as 0.64, not 0.6399999856948853).
std::string format_f32(float value);

// The double whose shortest text is format_f32(value), so a float stored in a Value is
// written as the float's own shortest form.
double f32_to_json_double(float value);

}  // namespace qlm_core::json

#include "core/json/strict.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/text/clean.h"
#include "core/text/utf8.h"

namespace qlm_core::json {

using json = Value;

std::string ParseError::text() const {
  return fmt::format("{} at line {} column {}", description, line, column);
}

namespace {

// Counts the bytes the parser has consumed so errors found in callbacks have a position.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  std::size_t* consumed;
  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    ++*consumed;
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

class Builder : public nlohmann::json_sax<json> {
 public:
  Builder(const Options& options, const std::size_t* consumed, const Streamed* streamed)
      : options_(options), consumed_(consumed), streamed_(streamed) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return put(json()); }

  bool start_object(std::size_t) override {
    stack_.push_back({json::object(), {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    auto& top = stack_.back();
    // Members are appended in document order; the index finds a repeated key in constant
    // time, where the object's own lookup is a linear search.
    auto [at, added] = top.index.try_emplace(k, top.index.size());
    if (!added) {
      if (options_.reject_duplicates) {
        duplicate_ = k;
        duplicate_at_ = *consumed_;
        return false;
      }
      if (options_.duplicates) options_.duplicates->push_back(top_path());
    }
    top.slot = at->second;
    top.pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    // Only the named member of the top-level object is handed out element by element.
    const bool stream = streamed_ && stack_.size() == 1 && stack_[0].value.is_object() &&
                        stack_[0].pending_key == streamed_->member;
    stack_.push_back({json::array(), {}, {}});
    stack_.back().streamed = stream;
    return true;
  }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_at_ = position;
    error_ = ex.what();
    return false;
  }

  json result;
  std::string error_;
  std::size_t error_at_ = 0;
  std::string duplicate_;
  std::size_t duplicate_at_ = 0;

 private:
  struct Frame {
    json value;
    std::string pending_key;
    std::unordered_map<std::string, std::size_t> index;  // key → position among members
    std::size_t slot = 0;                                // position of pending_key
    bool streamed = false;                               // elements go to the callback
    std::size_t handed_out = 0;                          // elements given to it so far
  };

  // The JSON pointer of the innermost open value.
  std::string top_path() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
      path += '/';
      if (stack_[i].value.is_array()) {
        path += std::to_string(stack_[i].streamed ? stack_[i].handed_out : stack_[i].value.size());
        continue;
      }
      for (char c : stack_[i].pending_key) {
        if (c == '~') {
          path += "~0";
        } else if (c == '/') {
          path += "~1";
        } else {
          path += c;
        }
      }
    }
    return path;
  }

  bool put(json v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (auto& top = stack_.back(); top.value.is_object()) {
      // The members as the vector they are, without the map's linear key lookup.
      auto& members = static_cast<json::object_t::Container&>(top.value.get_ref<json::object_t&>());
      if (top.slot < members.size()) {
        members[top.slot].second = std::move(v);  // a repeated key keeps the later value
      } else {
        members.emplace_back(std::move(top.pending_key), std::move(v));
      }
    } else if (auto& array = stack_.back(); array.streamed) {
      streamed_->element(std::move(v));
      ++array.handed_out;
    } else {
      array.value.push_back(std::move(v));
    }
    return true;
  }
  bool close() {
    json v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }

  const Options& options_;
  const std::size_t* consumed_;
  const Streamed* streamed_;
  std::vector<Frame> stack_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
// parsing value - invalid literal; last read: 'x'" → "syntax error while parsing value -
// invalid literal; last read: 'x'".
// The reader quotes what it last read: the text is made safe to show (no invalid bytes, no
// controls or direction marks from the file).
std::string describe(const std::string& what) {
  auto colon = what.find(": ");
  std::string text = colon == std::string::npos ? what : what.substr(colon + 2);
  return text::strip_unsafe(text::lossy(text));
}

ParseError at_offset(std::string_view text, std::size_t offset, std::string description) {
  ParseError e;
  e.description = std::move(description);
  e.line = 1;
  std::size_t line_start = 0;
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = offset - line_start;
  if (e.column == 0) e.column = 1;
  return e;
}

}  // namespace

namespace {

Result<json, ParseError> read(std::string_view text, const Options& options,
                              const Streamed* streamed) {
  std::size_t consumed = 0;
  Builder builder(options, &consumed, streamed);
  CountingIterator first{text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), &consumed};
  bool ok = json::sax_parse(first, last, &builder, json::input_format_t::json, true, false);
  if (ok) return std::move(builder.result);
  if (!builder.duplicate_.empty()) {
    return at_offset(
        text, builder.duplicate_at_,
        fmt::format("duplicate field `{}`", text::strip_unsafe(text::lossy(builder.duplicate_))));
  }
  return at_offset(text, builder.error_at_, describe(builder.error_));
}

}  // namespace

Result<json, ParseError> parse(std::string_view text, Options options) {
  return read(text, options, nullptr);
}

Result<json, ParseError> parse(std::string_view text, const Streamed& streamed, Options options) {
  return read(text, options, &streamed);
}

std::string format_float(double value) {
  // nlohmann writes the shortest round-trip form and appends ".0" to whole numbers.
  return json(value).dump();
}

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

double f32_to_json_double(float value) {
  if (!std::isfinite(value)) return value;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  double wide = value;
  std::from_chars(buf, end, wide);
  return wide;
}

}  // namespace qlm_core::json

#include "persist/json_text.h"

#include <array>
#include <string_view>

namespace persist {

namespace {

// The characters with the Unicode White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",
    " ",            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::size_t trailing_space(std::string_view text) {
  for (auto ws : kWhiteSpace) {
    if (text.ends_with(ws)) return ws.size();
  }
  return 0;
}

std::size_t leading_space(std::string_view text) {
  for (auto ws : kWhiteSpace) {
    if (text.starts_with(ws)) return ws.size();
  }
  return 0;
}

std::string_view trim_end(std::string_view text) {
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace

std::string pretty_json(const qlm_core::json::Value& value) {
  // Invalid UTF-8 cannot come from the strict reader; replacing keeps this from failing.
  std::string text = value.dump(2, ' ', false, qlm_core::json::Value::error_handler_t::replace);
  text += '\n';
  return text;
}

std::optional<std::string> clean_multiline(const qlm_core::json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& raw = value->get_ref<const std::string&>();
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  text.resize(trim_end(text).size());
  if (text.empty()) return std::nullopt;
  return text;
}

std::string trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  return std::string(trim_end(text));
}

}  // namespace persist

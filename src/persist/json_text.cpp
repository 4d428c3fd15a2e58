/*
 * Produces the text of saved JSON files and normalises multi-line strings read from them.
 */
#include "persist/json_text.h"

#include "model/text/text.h"

namespace persist {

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
      // Skips the LF of a CR LF pair so the pair gives one line break; CR CR LF therefore gives
      // two.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  text.resize(model::text::trim_end(text).size());
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace persist

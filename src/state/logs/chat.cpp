/*
 * Decodes game server text into code points, drops or replaces them one at a time, and encodes the
 * rest back to UTF-8. display_text and sanitize_chat both walk the text with each_char;
 * chat_command wraps the sanitized result in a console command. Nothing is kept between calls, so
 * their order does not matter.
 */
#include "state/logs/chat.h"

#include "core/text/utf8.h"

namespace state::logs::chat {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// U+00E9, for example, takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Walks the text character by character; an invalid byte comes as U+FFFD.
template <typename F>
void each_char(std::string_view text, F&& fn) {
  while (!text.empty()) {
    if (auto c = qlm_core::text::pop_char(text)) {
      fn(*c);
    } else {
      fn(char32_t{0xFFFD});
      text.remove_prefix(1);
    }
  }
}

}  // namespace

bool is_unsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

std::string display_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](char32_t c) {
    if (c == 0xFFFD) {
      out += kReplacement;
    } else if (!is_unsafe(c)) {
      append_utf8(out, c);
    }
  });
  return out;
}

std::string sanitize_chat(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](char32_t c) {
    if (c == '\t') c = ' ';
    if (c == '"') c = '\'';
    if (c == ';') c = ',';
    if (!is_unsafe(c)) append_utf8(out, c);
  });
  // The cut comes last because replacement can lengthen the text: one invalid byte becomes the
  // three bytes of U+FFFD.
  return std::string(cap_utf8(out, kChatBytes));
}

std::string_view cap_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[cut] is readable since the text is longer than limit. With limit 190 and a two-byte
  // character at bytes 189 and 190, cut steps back to 189.
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of the character that was split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::optional<std::string> chat_command(std::string_view text, bool team) {
  const std::string clean = sanitize_chat(text);
  // Tested after cleaning, so a text of nothing but control characters also gives no command.
  if (qlm_core::text::trim(clean).empty()) return std::nullopt;
  std::string command = team ? "say_team \"" : "say \"";
  command += clean;
  command += '"';
  return command;
}

}  // namespace state::logs::chat

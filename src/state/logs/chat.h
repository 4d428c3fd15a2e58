#pragma once

#include <optional>
#include <string>
#include <string_view>

// Cleaning of text from and to game servers.
namespace state::logs::chat {

inline constexpr std::size_t kChatBytes = 190;

// Controls (C0, DEL, C1), direction marks, embeddings, overrides and isolates.
bool is_unsafe(char32_t c);
// The text without its unsafe characters; invalid UTF-8 becomes U+FFFD first.
std::string display_text(std::string_view text);
// The text to send: tab to blank, '"' to '\'', ';' to ',', unsafe characters dropped,
// then cut to 190 bytes on a character boundary.
std::string sanitize_chat(std::string_view text);
// The longest start of the text of at most limit bytes that ends on a character boundary.
std::string_view cap_utf8(std::string_view text, std::size_t limit);
// say "…" or say_team "…" with the sanitized text; none when it is blank.
std::optional<std::string> chat_command(std::string_view text, bool team);

}  // namespace state::logs::chat

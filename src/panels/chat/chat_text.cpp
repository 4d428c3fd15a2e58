/*
 * Formats a chat line as plain text, for example "12:01 (TEAM) player: hi".
 */
#include "panels/chat/chat_text.h"

#include <fmt/format.h>

namespace panels::chat {

std::string copy_text(const state::logs::ChatLine& line) {
  return fmt::format("{} {}{}: {}", line.time, line.team ? "(TEAM) " : "", line.name, line.text);
}

}  // namespace panels::chat

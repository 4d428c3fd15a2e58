/*
 * Prepares RCON text for display and lookup: replies become clean console lines, errors become
 * readable messages, and commands and servers yield their first word or account key. The functions
 * share no state and need no order of calls. Where text is walked character by character, bytes
 * that do not decode are kept.
 */
#include "state/rcon/text.h"

#include <fmt/format.h>

#include "core/text/utf8.h"
#include "model/server/entry.h"
#include "model/text/text.h"

namespace state::rcon {

namespace {

// A control character: U+0000 to U+001F or U+007F to U+009F.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string clean_line(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  while (!piece.empty()) {
    const std::string_view before = piece;
    const auto c = qlm_core::text::pop_char(piece);
    if (!c) {
      // Not UTF-8: keep the byte; replies are decoded before they get here anyway.
      out.push_back(before.front());
      piece.remove_prefix(1);
      continue;
    }
    if (*c == U'\t') {
      out.push_back(' ');
    } else if (!is_control(*c)) {
      // The bytes pop_char consumed are copied unchanged. Control characters are dropped, which
      // also removes the CR of a CRLF line end.
      out.append(before.substr(0, before.size() - piece.size()));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> split_output(std::string_view text) {
  // Trailing line ends go first so that they make no empty lines, while inner ones stay:
  // "a\n\nb\n" gives "a", "" and "b".
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  std::vector<std::string> lines;
  if (qlm_core::text::trim(text).empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(
        clean_line(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string friendly_error(std::string_view text) {
  const std::string lower = model::text::ascii_lower(text);
  // The order decides: a text with both "no response" and "timeout" gets the no-response message.
  if (lower.find("bad rcon password") != std::string::npos) return "Bad RCON password";
  if (lower.find("no response") != std::string::npos) return "No response from server (timed out)";
  if (lower.find("timed out") != std::string::npos || lower.find("timeout") != std::string::npos) {
    return fmt::format("Timeout: {}", text);
  }
  return std::string(text);
}

bool refuses_command(std::string_view reply) {
  while (!reply.empty()) {
    const auto lf = reply.find('\n');
    // One matching line anywhere in the reply is enough; the comparison is case-sensitive.
    if (qlm_core::text::trim(reply.substr(0, lf)).starts_with("Unknown command")) return true;
    if (lf == std::string_view::npos) break;
    reply.remove_prefix(lf + 1);
  }
  return false;
}

std::string_view first_word(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view after = rest;
    const auto c = qlm_core::text::pop_char(after);
    if (!c || !qlm_core::text::is_space(*c)) break;
    rest = after;
  }
  std::string_view scan = rest;
  while (!scan.empty()) {
    std::string_view after = scan;
    const auto c = qlm_core::text::pop_char(after);
    if (c && qlm_core::text::is_space(*c)) break;
    if (!c) after.remove_prefix(1);
    scan = after;
  }
  // The result is a view into text: "  say hi" gives "say", and blank text gives an empty view.
  return rest.substr(0, rest.size() - scan.size());
}

std::string account_of(qlm_core::a2s::Engine engine, std::string_view address) {
  return fmt::format("rcon:{}:{}", model::server::engine_name(engine), address);
}

}  // namespace state::rcon

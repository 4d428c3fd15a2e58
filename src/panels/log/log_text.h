#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/logs/types.h"

// The Log tab's rules on text: the port field, the line filter, copy texts and the Get log
// preview.
namespace panels::log {

// The port field's text cleaned while typing: its ASCII digits, at most the first five.
std::string clean_port_text(std::string_view text);
// Empty (a free port, 0) or an optional "+" and digits from 1024 to 65535; none otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);
// The filter word of a line kind ("line", "chat", "team", "kill", ...).
std::string_view kind_keyword(state::logs::LineKind kind);
// The filter as matched: trimmed, lower-cased.
std::string normalize_filter(std::string_view text);
// A line passes an empty filter, its kind's word, or a text that holds the filter (ASCII
// letters in any case).
bool passes(const state::logs::LogRow& row, std::string_view filter);
// The positions of the rows that pass, oldest first.
template <typename Rows>
std::vector<std::uint32_t> visible_rows(const Rows& rows, std::string_view filter) {
  std::vector<std::uint32_t> out;
  std::uint32_t i = 0;
  for (const auto& row : rows) {
    if (passes(row, filter)) out.push_back(i);
    ++i;
  }
  return out;
}
// "{time} {text}", or the text alone without a time.
std::string copy_text(const state::logs::LogRow& row);
// The commands Get log would send: none without a listener or a dotted IPv4 address of at
// most 15 bytes; "sv_logsecret" first for a Source server with a valid secret.
std::vector<std::string> preview_commands(std::string_view target, std::string_view secret,
                                          bool source, bool listening, std::uint16_t port);

}  // namespace panels::log

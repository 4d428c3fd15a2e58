/*
 * Turns raw field text into checked values, and log rows into filter matches and copied lines,
 * without keeping any state. A filter has to go through normalize_filter() before passes() sees
 * it, because both comparisons there expect lower case. preview_commands() checks the target and
 * the secret itself and leaves the wording of the commands to state::logs, apart from
 * sv_logsecret.
 */
#include "panels/log/log_text.h"

#include <QString>
#include <array>

#include "core/text/utf8.h"
#include "persist/logs/log_prefs.h"
#include "state/logs/commands.h"
#include "state/logs/target.h"

namespace panels::log {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is folded, so part must already be lower case: "rail" matches "RAIL", but "Rail"
// matches nothing. An empty part matches at once.
bool contains_ascii_nocase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < part.size() && lower(text[i + k]) == part[k]) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

}  // namespace

std::string clean_port_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9' && out.size() < 5) out.push_back(c);
  }
  return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = qlm_core::text::trim(text);
  if (text.empty()) return std::uint16_t{0};
  if (text.front() == '+') text.remove_prefix(1);
  // A lone "+" ends here without a port, unlike an empty field, which gives 0. Five digits reach
  // 99999 at most, so the sum below fits 32 bits.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1024 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string_view kind_keyword(state::logs::LineKind kind) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "line", "chat", "team", "kill", "connect", "enter", "disconnect", "map"};
  const auto i = static_cast<std::size_t>(kind);
  // An index beyond the table falls back to "line".
  return i < kWords.size() ? kWords[i] : kWords[0];
}

std::string normalize_filter(std::string_view text) {
  const auto trimmed = qlm_core::text::trim(text);
  return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()))
      .toLower()
      .toStdString();
}

bool passes(const state::logs::LogRow& row, std::string_view filter) {
  return filter.empty() || filter == kind_keyword(row.kind) ||
         contains_ascii_nocase(row.text, filter);
}

std::string copy_text(const state::logs::LogRow& row) {
  if (row.time.empty()) return row.text;
  return row.time + " " + row.text;
}

std::vector<std::string> preview_commands(std::string_view target, std::string_view secret,
                                          bool source, bool listening, std::uint16_t port) {
  target = qlm_core::text::trim(target);
  secret = qlm_core::text::trim(secret);
  const auto ip = target.size() <= 15 ? state::logs::parse_ipv4(target) : std::nullopt;
  if (!listening || !ip) return {};
  std::vector<std::string> out;
  if (source && state::logs::valid_secret(secret))
    out.push_back("sv_logsecret " + std::string(secret));
  for (auto& c : state::logs::get_log_commands(source, *ip, port)) out.push_back(std::move(c));
  return out;
}

}  // namespace panels::log

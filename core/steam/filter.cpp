/*
 * Turns a server search into the backslash-delimited filter text of the Steam Web API.
 * ServerFilter::build walks its fields in a fixed order, trims the text ones and appends each
 * accepted value through pair. It returns at the first rule that fails, so a partly built text
 * never reaches the caller. parse_game_addr serves build for the address field and also works
 * alone, giving back the trimmed address with its port rewritten as a plain number.
 */
#include "core/steam/filter.h"

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace qlm_core::steam {

namespace {

constexpr char kGameDirRule[] = "game folder may only use letters, digits, _ - . (up to 32)";
constexpr char kMapRule[] = "map may not contain spaces, \\ or * (up to 64 characters)";
constexpr char kNameRule[] = "name may not contain \\ (up to 64 characters)";
constexpr char kAddrRule[] = "IP must be an IPv4 address or ip:port, e.g. 1.2.3.4:27015";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Four decimal parts 0 to 255, none of several digits starting with 0.
bool is_ipv4(std::string_view text) {
  int parts = 0;
  while (true) {
    std::size_t n = 0;
    unsigned value = 0;
    while (n < text.size() && n < 4 && is_digit(text[n])) value = value * 10 + (text[n++] - '0');
    if (n == 0 || n > 3 || value > 255 || (n > 1 && text[0] == '0')) return false;
    text.remove_prefix(n);
    if (++parts == 4) return text.empty();
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
  }
}

// Nothing is escaped here, so a text value must be free of "\" before it comes in, or it would
// start a new key. The pair "map" and "q3dm6" adds "\map\q3dm6".
void pair(std::string& out, std::string_view key, std::string_view value) {
  out += '\\';
  out += key;
  out += '\\';
  out += value;
}

}  // namespace

Result<std::string, SteamError> parse_game_addr(std::string_view text) {
  text = text::trim(text);
  if (text.size() <= 15 && is_ipv4(text)) return std::string(text);
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_ipv4(text.substr(0, colon))) {
    return SteamError::invalid_search(kAddrRule);
  }
  auto digits = text.substr(colon + 1);
  if (digits.empty()) return SteamError::invalid_search(kAddrRule);
  unsigned long port = 0;
  for (char c : digits) {
    if (!is_digit(c)) return SteamError::invalid_search(kAddrRule);
    port = port * 10 + static_cast<unsigned long>(c - '0');
    // Testing after each digit bounds port at 655359 however long the text is. Leading zeros pass
    // and vanish in the output: "027015" becomes 27015.
    if (port > 65535) return SteamError::invalid_search(kAddrRule);
  }
  if (port == 0) return SteamError::invalid_search("port must be 1-65535");
  return fmt::format("{}:{}", text.substr(0, colon), port);
}

Result<std::string, SteamError> ServerFilter::build() const {
  std::string out;
  if (app_id) {
    if (*app_id == 0) return SteamError::invalid_search("app id must be a positive number");
    pair(out, "appid", std::to_string(*app_id));
  }
  if (game_dir) {
    auto dir = text::trim(*game_dir);
    // A text of blanks alone counts as an absent field, not as an error.
    if (!dir.empty()) {
      bool ok = dir.size() <= 32;
      for (char c : dir) ok = ok && (is_alnum(c) || c == '_' || c == '-' || c == '.');
      if (!ok) return SteamError::invalid_search(kGameDirRule);
      pair(out, "gamedir", dir);
    }
  }
  if (map) {
    auto m = text::trim(*map);
    if (!m.empty()) {
      bool ok = m.size() <= 64;
      // The range 33 to 126 shuts out spaces, control characters and the bytes of non-ASCII text,
      // whether char is signed or not.
      for (char c : m) ok = ok && c >= 33 && c <= 126 && c != '*' && c != '\\';
      if (!ok) return SteamError::invalid_search(kMapRule);
      pair(out, "map", m);
    }
  }
  if (name) {
    auto n = text::trim(*name);
    if (!n.empty()) {
      std::size_t count = 0;
      bool ok = true;
      // Counts characters rather than bytes, so 64 two-byte letters still fit. A character that
      // can't be read fails the name, as do control characters, 127 to 159 included.
      for (std::string_view rest = n; ok && !rest.empty(); ++count) {
        auto c = text::pop_char(rest);
        ok = c && *c != '\\' && *c >= 32 && !(*c >= 127 && *c <= 159);
      }
      if (!ok || count > 64) return SteamError::invalid_search(kNameRule);
      // "ctf" is sent as "*ctf*" and matches anywhere in a name, while "ctf*" keeps the caller's
      // own pattern.
      if (n.find('*') != std::string_view::npos) {
        pair(out, "name_match", n);
      } else {
        pair(out, "name_match", fmt::format("*{}*", n));
      }
    }
  }
  if (game_addr && !text::trim(*game_addr).empty()) {
    auto addr = parse_game_addr(*game_addr);
    if (!addr) return std::move(addr).error();
    pair(out, "gameaddr", *addr);
  }
  if (not_empty) pair(out, "empty", "1");
  if (not_full) pair(out, "full", "1");
  if (no_password) pair(out, "password", "0");
  if (secure) pair(out, "secure", "1");
  if (only_empty) {
    if (not_empty) {
      return SteamError::invalid_search("\"not empty\" and \"only empty\" exclude each other");
    }
    pair(out, "noplayers", "1");
  }
  if (dedicated) pair(out, "dedicated", "1");
  // Only checked here; list_servers compares it with each server's region later.
  if (region && *region > 7 && *region != 255) {
    return SteamError::invalid_search("region must be 0-7 or 255");
  }
  return out;
}

}  // namespace qlm_core::steam

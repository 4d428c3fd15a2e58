/*
 * Reads version texts and puts them in order. parse_version cuts off the pre-release text and
 * passes each dotted part to a strict number reader; is_newer parses both texts and compares from
 * the major number down, so an unreadable text on either side gives false.
 */
#include "services/update/version.h"

#include <charconv>

namespace services::update {

namespace {

// A decimal 64-bit number with at most one leading "+"; nothing else but digits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not prove a fit: 18446744073709551616 is one too large and fails here.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  auto dash = text.find('-');
  std::string_view numbers = text.substr(0, dash);
  if (dash != std::string_view::npos && dash + 1 < text.size()) {
    v.pre = std::string(text.substr(dash + 1));
  }
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  std::size_t index = 0;
  for (;;) {
    if (index == 3) return std::nullopt;
    auto dot = numbers.find('.');
    auto value = number(numbers.substr(0, dot));
    if (!value) return std::nullopt;
    *fields[index++] = *value;
    if (dot == std::string_view::npos) break;
    numbers.remove_prefix(dot + 1);
  }
  return v;
}

bool is_newer(std::string_view candidate, std::string_view reference) {
  auto a = parse_version(candidate);
  auto b = parse_version(reference);
  if (!a || !b) return false;
  if (a->major != b->major) return a->major > b->major;
  if (a->minor != b->minor) return a->minor > b->minor;
  if (a->patch != b->patch) return a->patch > b->patch;
  // With equal numbers, "1.2.0" is newer than "1.2.0-rc1" but not than "1.2.0".
  if (!a->pre) return b->pre.has_value();
  if (!b->pre) return false;
  return *a->pre > *b->pre;
}

}  // namespace services::update

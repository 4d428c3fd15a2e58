/*
 * Validates an address in stages and rebuilds it from the checked parts, so different spellings of
 * one address compare equal: "Play.Example:0080" becomes "play.example:80". The first failed check
 * decides the error text.
 */
#include "model/server/address.h"

#include "model/text/text.h"

namespace model::server {

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

AddressError fail(std::string_view text) {
  return AddressError{text};
}

}  // namespace

qlm_core::Result<std::string, AddressError> parse_address(std::string_view input) {
  std::string_view text = text::trim(input);
  if (text.empty()) return fail(kEnterAddress);
  if (text::has_white_space(text)) return fail(kNoSpaces);

  std::string_view host = text;
  unsigned long port = kDefaultPort;
  // Splitting at the last colon leaves earlier colons in the host, where is_host_char rejects
  // them.
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    std::string_view digits = text.substr(colon + 1);
    // Five digits cap the value at 99999, so the sum below cannot overflow; the range is checked
    // after the host's characters.
    if (digits.empty() || digits.size() > 5) return fail(kUseHostPort);
    port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return fail(kUseHostPort);
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
  }
  if (host.empty()) return fail(kUseHostPort);
  for (char c : host) {
    if (!is_host_char(c)) return fail(kUseHostPort);
  }
  if (port < 1 || port > 65535) return fail(kPortRange);
  if (host.front() == '.' || host.front() == '-' || host.back() == '.') return fail(kInvalidHost);

  std::string out = text::ascii_lower(host);
  out.push_back(':');
  out.append(std::to_string(port));
  return out;
}

}  // namespace model::server

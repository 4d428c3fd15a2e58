/*
 * Builds the datagrams sent to a GoldSrc server and interprets the text that comes back. A
 * challenge request leads to a reply from which parse_challenge takes the token; command_datagram
 * then puts that token and the password in front of each command, and judge sorts the output into
 * refusals and ordinary text.
 */
#include "core/rcon/goldsrc/wire.h"

#include <algorithm>

#include "core/rcon/text.h"

namespace qlm_core::rcon::goldsrc {

namespace {

constexpr std::string_view kHeader = "\xFF\xFF\xFF\xFF";
constexpr std::string_view kChallengePrefix =
    "\xFF\xFF\xFF\xFF"
    "challenge rcon ";

// Byte length of the Unicode white-space character at the front of s, or 0.
std::size_t space_length(std::string_view s) {
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  if (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')) return 1;
  // These are UTF-8 encodings of two or three bytes, so the length returned must cover the whole
  // character; skipping a single byte would leave a broken sequence behind.
  for (auto wide : kWide) {
    if (s.starts_with(wide)) return wide.size();
  }
  return 0;
}

std::string_view skip_space(std::string_view s) {
  while (std::size_t n = space_length(s)) s.remove_prefix(n);
  return s;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string challenge_request() {
  return std::string(kHeader) + "challenge rcon\n";
}

std::optional<std::string> parse_challenge(std::string_view datagram) {
  if (!datagram.starts_with(kChallengePrefix)) return std::nullopt;
  std::string_view rest = datagram.substr(kChallengePrefix.size());
  // Decoding replaces invalid UTF-8, so any difference means the reply held bytes that are not
  // valid text, and it is refused.
  if (decode_output(rest) != rest) return std::nullopt;
  rest = skip_space(rest);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '\0' && space_length(rest.substr(end)) == 0) ++end;
  std::string_view token = rest.substr(0, end);
  std::string_view digits = token.starts_with('-') ? token.substr(1) : token;
  // The sign is not counted in the ten digits: "-1234567890" passes, while "-" alone leaves no
  // digits and fails. The value is never converted to an integer, so it cannot overflow.
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  return std::string(token);
}

Result<void> check_password(std::string_view password) {
  // A quote would end the quoted password early, and a line break would end the rcon line.
  if (password.find_first_of("\"\r\n") != std::string_view::npos) {
    return Error::invalid_input("GoldSrc rcon password cannot contain quotes or line breaks");
  }
  return Ok{};
}

std::string command_datagram(std::string_view challenge, std::string_view password,
                             std::string_view command) {
  std::string out(kHeader);
  out.reserve(kHeader.size() + challenge.size() + password.size() + command.size() + 12);
  out += "rcon ";
  out += challenge;
  out += " \"";
  out += password;
  out += "\" ";
  out += command;
  out += '\n';
  return out;
}

Verdict judge(std::string_view output) {
  output = skip_space(output);
  if (output.starts_with("Bad rcon_password")) return Verdict::BadPassword;
  if (output.starts_with("Bad challenge")) return Verdict::BadChallenge;
  return Verdict::Output;
}

}  // namespace qlm_core::rcon::goldsrc

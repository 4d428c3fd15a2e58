/*
 * Builds and reads gateway messages purely in memory. XML reading rests on one flat scanner,
 * next_tag, which moves a position owned by its caller: element_text stops at the first matching
 * tag, wan_service keeps a half-read service between tags, and text_after cuts out the text behind
 * a tag. A search answer gives a description address, the description gives a service and its
 * control address, and soap_request and soap_answer then handle the calls made there. Text that
 * fails a check comes back as nothing or as a failure text, not as an exception.
 */
#include "core/logs/upnp_wire.h"

#include <fmt/format.h>

#include <charconv>

#include "core/text/clean.h"
#include "core/text/utf8.h"

namespace qlm_core::logs::upnp::wire {

namespace {

// These prefixes stop at the last colon, before the version, so "...WANIPConnection:1" and
// "...WANIPConnection:2" both match.
constexpr std::string_view kWanIp = "urn:schemas-upnp-org:service:WANIPConnection:";
constexpr std::string_view kWanPpp = "urn:schemas-upnp-org:service:WANPPPConnection:";
constexpr std::size_t kMaxServiceType = 128;
constexpr std::size_t kMaxControl = 1024;

// Folds ASCII letters only, so the result doesn't depend on the process's locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = s.find_first_not_of(kBlanks);
  // Text of blanks alone has to leave here: substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Visible ASCII without quotes: safe inside a request line, a header or an attribute.
bool plain(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s) {
    // Space, CR and LF lie below 0x21, so a value can't end a header line early. Bytes from 0x80
    // up fail as well: they are negative where char is signed and above 0x7e where it isn't.
    if (c < 0x21 || c > 0x7e || c == '"' || c == '<' || c == '>' || c == '\\') return false;
  }
  return true;
}

// The name is a view into the scanned document and lives no longer than it. The end offset lies
// just past the tag's '>', where an element's text begins.
struct Tag {
  std::string_view local;  // the name without its namespace prefix
  bool closing = false;
  bool empty = false;  // <name/>
  std::size_t end = 0;
};

// The next element tag from pos on; comments, declarations and CDATA are skipped. Flat:
// nesting costs nothing, so a deep or broken document is only a long one.
std::optional<Tag> next_tag(std::string_view xml, std::size_t& pos) {
  for (;;) {
    const auto open = xml.find('<', pos);
    if (open == std::string_view::npos) return std::nullopt;
    const auto rest = xml.substr(open);
    // Comments and CDATA end at their own marks, so a '>' inside them doesn't count as the end of
    // a tag.
    std::string_view until = ">";
    if (rest.starts_with("<!--")) {
      until = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      until = "]]>";
    }
    const auto close = xml.find(until, open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Moved on before the skip below, so each turn of the loop makes progress through the
    // document.
    pos = close + until.size();
    if (until != ">" || rest.starts_with("<?") || rest.starts_with("<!")) continue;
    auto inner = xml.substr(open + 1, close - open - 1);
    Tag tag;
    tag.end = pos;
    if (inner.starts_with('/')) {
      tag.closing = true;
      inner.remove_prefix(1);
    } else if (inner.ends_with('/')) {
      tag.empty = true;
      inner.remove_suffix(1);
    }
    // Cut at the first blank before the prefix is looked for: in <u:Name xmlns:u="urn:x"> the
    // colons of the attribute must not count, and "u:Name" then becomes "Name".
    auto name = inner.substr(0, inner.find_first_of(" \t\r\n/"));
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
    }
    tag.local = name;
    return tag;
  }
}

// Decodes in a single pass, so "&amp;lt;" yields "&lt;" and not "<". An unknown or malformed
// entity stays as written: its '&' is copied and reading goes on with the next character.
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Entities are short: the look for ';' stays near, or a long text would cost its square.
    const auto semi = text[i] == '&' ? text.substr(i, 12).find(';') : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    const auto name = text.substr(i + 1, semi - 1);
    char32_t c = 0;
    if (name == "lt") {
      c = '<';
    } else if (name == "gt") {
      c = '>';
    } else if (name == "amp") {
      c = '&';
    } else if (name == "quot") {
      c = '"';
    } else if (name == "apos") {
      c = '\'';
    } else if (name.starts_with('#') && name.size() > 1) {
      // Numeric form: "&#x41;" has the name "#x41", so "41" is read in base 16 and gives 'A'.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const auto digits = name.substr(hex ? 2 : 1);
      std::uint32_t v = 0;
      auto [p, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
      // The digits must be used up entirely. Zero, surrogates and values past 0x10FFFF leave c at
      // 0, which keeps the entity as plain text.
      if (ec == std::errc() && p == digits.data() + digits.size() && v > 0 && v <= 0x10FFFF &&
          (v < 0xD800 || v > 0xDFFF)) {
        c = v;
      }
    }
    if (c == 0) {
      out += text[i++];
      continue;
    }
    text::append_utf8(out, c);
    i += semi + 1;
  }
  return out;
}

// The text ends at the next '<', so a child element cuts it off. Entities are decoded after that
// cut, so an escaped "&lt;" doesn't end the text, and before the trim, so an encoded blank at the
// edge goes too.
std::string text_after(std::string_view xml, const Tag& tag) {
  if (tag.empty) return {};
  const auto next = xml.find('<', tag.end);
  const auto raw = xml.substr(tag.end, next == std::string_view::npos ? next : next - tag.end);
  return std::string(trim_blanks(decode_entities(raw)));
}

// Apostrophes stay as they are: soap_request puts the values between tags, where an apostrophe
// ends nothing.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string search_request(std::string_view host, std::string_view st, int wait_seconds) {
  return fmt::format(
      "M-SEARCH * HTTP/1.1\r\nHOST: {}\r\nST: {}\r\nMAN: \"ssdp:discover\"\r\nMX: {}\r\n\r\n", host,
      st, wait_seconds);
}

std::optional<std::string> answer_location(std::string_view datagram) {
  const auto first_end = datagram.find("\r\n");
  const auto status = datagram.substr(0, first_end);
  // Other traffic, such as another client's M-SEARCH, fails this test. A datagram without a line
  // break has no header lines, so the loop below doesn't run for it.
  if (!istarts_with(status, "HTTP/") || status.find(" 200") == std::string_view::npos) {
    return std::nullopt;
  }
  // Here at marks the line break before the next line, hence the step of 2 over "\r\n".
  for (auto at = first_end; at != std::string_view::npos;) {
    const auto start = at + 2;
    at = datagram.find("\r\n", start);
    const auto line =
        datagram.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!istarts_with(line, "location:")) continue;
    const auto value = trim_blanks(line.substr(9));
    // The first location line decides: when it is refused, no later one is tried.
    if (!plain(value, kMaxLocation) || !istarts_with(value, "http://")) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> element_text(std::string_view xml, std::string_view name) {
  std::size_t pos = 0;
  while (auto tag = next_tag(xml, pos)) {
    if (!tag->closing && tag->local == name) return text_after(xml, *tag);
  }
  return std::nullopt;
}

std::optional<Service> wan_service(std::string_view xml) {
  std::size_t pos = 0;
  // The service being read, from its opening tag to its closing one; a new opening tag starts it
  // afresh.
  std::optional<Service> current;
  while (auto tag = next_tag(xml, pos)) {
    if (tag->local == "service") {
      if (!tag->closing) {
        current = Service{};
        continue;
      }
      // Judged at the closing tag because the type and the address may come in either order. The
      // type must be plain since soap_request writes its service into an attribute unescaped.
      if (current && (current->type.starts_with(kWanIp) || current->type.starts_with(kWanPpp)) &&
          plain(current->type, kMaxServiceType) && !current->control_url.empty()) {
        return current;
      }
      current.reset();
    } else if (current && !tag->closing) {
      if (tag->local == "serviceType") current->type = text_after(xml, *tag);
      if (tag->local == "controlURL") current->control_url = text_after(xml, *tag);
    }
  }
  return std::nullopt;
}

std::optional<std::string> control_address(std::string_view control, std::string_view xml,
                                           std::string_view description_url) {
  if (!plain(control, kMaxControl)) return std::nullopt;
  if (istarts_with(control, "http://")) return std::string(control);
  // Any other scheme ("https:", "file:", "javascript:") is refused.
  const auto colon = control.find(':');
  // A colon before the first '/' marks a scheme. Without a slash find gives npos, the largest
  // value, so "mailto:x" is refused too, while "/ctl?a:b" passes.
  if (colon != std::string_view::npos && colon < control.find('/')) return std::nullopt;
  auto base = element_text(xml, "URLBase").value_or("");
  // URLBase is the gateway's own text, so it is checked like the control address and dropped for
  // the description's address if it fails.
  if (!istarts_with(base, "http://") || !plain(base, kMaxControl)) {
    base = std::string(description_url);
  }
  if (!istarts_with(base, "http://")) return std::nullopt;
  std::string out = base.substr(0, base.find('/', 7));
  if (!control.starts_with('/')) out += '/';
  out += control;
  return out;
}

std::string soap_request(std::string_view service, std::string_view action, const Args& args) {
  std::string body;
  for (const auto& [name, value] : args) body += fmt::format("<{0}>{1}</{0}>", name, escape(value));
  // The body goes in as an argument and not as part of the format, so braces in a value are left
  // alone.
  return fmt::format(
      "<?xml version=\"1.0\"?>\r\n<s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:{0} "
      "xmlns:u=\"{1}\">{2}</u:{0}></s:Body></s:Envelope>\r\n",
      action, service, body);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = trim_blanks(text);
  // Five characters are enough for 65535. Longer text, even with leading zeros, is refused before
  // it is parsed.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || p != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

SoapAnswer soap_answer(std::uint16_t status, std::string_view status_text, std::string_view body,
                       std::string_view action, std::string_view value) {
  SoapAnswer answer;
  // The error code is looked for before the status: UPnP refusals arrive as HTTP 500 with the code
  // in the body, and a status test first would hide it.
  if (auto code = element_text(body, "errorCode")) {
    int number = 0;
    auto [p, ec] = std::from_chars(code->data(), code->data() + code->size(), number);
    if (ec == std::errc() && p == code->data() + code->size() && number > 0) {
      answer.error = number;
    } else {
      answer.failure = "the gateway's error code is not a number";
    }
    return answer;
  }
  if (status < 200 || status > 299) {
    answer.failure = fmt::format("HTTP {}", status_text);
    return answer;
  }
  // For the action "AddPortMapping" the answer must hold an AddPortMappingResponse element, under
  // any prefix.
  if (!element_text(body, fmt::format("{}Response", action))) {
    answer.failure = "the gateway's answer is not a UPnP answer";
    return answer;
  }
  // A missing element gives an empty value and still counts as success, so the caller has to check
  // the value.
  if (!value.empty()) answer.value = element_text(body, value).value_or("");
  return answer;
}

std::string shown(std::string_view text, std::size_t max_chars) {
  auto clean = text::strip_unsafe(text::lossy(text, text::Nul::Drop));
  if (text::char_count(clean) <= max_chars) return clean;
  // The ellipsis comes on top of max_chars, so a cut text has max_chars + 1 characters.
  return std::string(text::take_chars(clean, max_chars)) + "\u2026";
}

}  // namespace qlm_core::logs::upnp::wire

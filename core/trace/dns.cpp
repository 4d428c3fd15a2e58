/*
 * Builds DNS queries and reads their responses as plain bytes, leaving the sending and receiving
 * to the caller. parse walks a message through a bounds-checked Reader and keeps only PTR or TXT
 * answers of the type asked for. It does not compare the message with a query: the caller does
 * that through answers for the question, and through the id in the Response. The reverse names
 * made here serve as the name given to query.
 */
#include "core/trace/dns.h"

#include <fmt/format.h>

#include <sstream>

namespace qlm_core::trace::dns {

namespace {

// DNS numbers go high byte first: 0x0100 becomes 01 00.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(v >> 8);
  out.push_back(v & 0xff);
}

bool host_label(std::string_view label) {
  for (const char c : label) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return !label.empty();
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cursor over a message it does not own. ok turns false at the first short read and stays so,
// which lets parse make several reads and check once.
struct Reader {
  const std::uint8_t* p;
  std::size_t size;
  std::size_t at = 0;
  bool ok = true;

  std::uint16_t u16() {
    // The comma expression clears ok and returns 0; the position stays where it was.
    if (at + 2 > size) return ok = false, 0;
    const std::uint16_t v = (p[at] << 8) | p[at + 1];
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    // The high half is read in its own statement, because the operands of | have no fixed order of
    // evaluation.
    const std::uint32_t hi = u16();
    return (hi << 16) | u16();
  }
  // A possibly compressed name starting at `pos`; returns the position after it. `host`,
  // when given, tells whether every label holds only letters, digits and hyphens.
  std::optional<std::string> name_at(std::size_t pos, std::size_t& after,
                                     bool* host = nullptr) const {
    std::string out;
    if (host) *host = true;
    bool jumped = false;
    int jumps = 0;
    for (;;) {
      if (pos >= size) return std::nullopt;
      const std::uint8_t len = p[pos];
      if (len == 0) {
        // After a jump, after already holds the position behind the first pointer, which is where
        // the enclosing record goes on.
        if (!jumped) after = pos + 1;
        return out;
      }
      if ((len & 0xc0) == 0xc0) {
        // Pointers can form a loop, so the 33rd jump in one name makes it malformed.
        if (pos + 1 >= size || ++jumps > 32) return std::nullopt;
        if (!jumped) after = pos + 2;
        jumped = true;
        // The low 14 bits are an offset from the start of the message: C0 0C points to byte 12,
        // just behind the header.
        pos = ((len & 0x3f) << 8) | p[pos + 1];
        continue;
      }
      // Lengths with only one of the two top bits set are neither a plain label nor a pointer.
      if (len & 0xc0) return std::nullopt;
      if (pos + 1 + len > size) return std::nullopt;
      if (!out.empty()) out += '.';
      const std::string_view label(reinterpret_cast<const char*>(p + pos + 1), len);
      if (host && !host_label(label)) *host = false;
      out.append(label);
      pos += 1 + len;
    }
  }
  bool skip_name() {
    std::size_t after = 0;
    if (!name_at(at, after)) return ok = false;
    at = after;
    return true;
  }
};

}  // namespace

std::vector<std::uint8_t> query(std::uint16_t id, std::string_view name, std::uint16_t type) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  put16(out, 0x0100);  // recursion desired
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    // A length above 63 would run into the two top bits that mark a pointer, so the label is cut.
    const auto label = name.substr(start, std::min<std::size_t>(dot - start, 63));
    // An empty label would write a zero length and end the name early; skipping it also lets a
    // final dot pass.
    if (!label.empty()) {
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    start = dot + 1;
  }
  out.push_back(0);
  put16(out, type);
  put16(out, 1);
  return out;
}

std::optional<Response> parse(const std::uint8_t* bytes, std::size_t size, std::uint16_t type) {
  Reader r{bytes, size};
  Response resp;
  resp.id = r.u16();
  const std::uint16_t flags = r.u16();
  const std::uint16_t qd = r.u16();
  const std::uint16_t an = r.u16();
  // The authority and additional counts are read only to move past them; those sections are not
  // parsed.
  r.u16();
  r.u16();
  // The top flag bit marks a response; a query is refused here.
  if (!r.ok || !(flags & 0x8000) || qd != 1) return std::nullopt;
  resp.rcode = flags & 0x0f;
  {
    std::size_t after = 0;
    auto question = r.name_at(r.at, after);
    if (!question) return std::nullopt;
    r.at = after;
    resp.question = std::move(*question);
    resp.question_type = r.u16();
    resp.question_class = r.u16();
  }
  for (std::uint16_t i = 0; i < an && r.ok; ++i) {
    if (!r.skip_name()) return std::nullopt;
    const std::uint16_t rtype = r.u16();
    r.u16();
    r.u32();
    const std::uint16_t len = r.u16();
    // Checked before the data is touched, so the TXT loop below can index bytes directly up to
    // data + len.
    if (!r.ok || r.at + len > size) return std::nullopt;
    const std::size_t data = r.at;
    // Other records, such as a CNAME ahead of the PTR, match neither branch and are stepped over
    // by their length.
    if (rtype == type && type == kTypePtr) {
      std::size_t after = 0;
      bool host = false;
      auto n = r.name_at(data, after, &host);
      // The name may point elsewhere in the message, but its own bytes must end within the record.
      if (!n || after > data + len) return std::nullopt;
      // Whoever runs the reverse zone writes this name: only a plain host name is shown,
      // and the root name is none.
      if (host && !n->empty() && n->size() <= kMaxHostName) resp.names.push_back(std::move(*n));
    } else if (rtype == type && type == kTypeTxt) {
      std::string text;
      std::size_t at = data;
      while (at < data + len) {
        const std::size_t n = bytes[at];
        // Each string has a length byte in front, and one that runs past the record makes the
        // whole response malformed.
        if (at + 1 + n > data + len) return std::nullopt;
        text.append(reinterpret_cast<const char*>(bytes + at + 1), n);
        at += 1 + n;
      }
      resp.texts.push_back(std::move(text));
    }
    r.at = data + len;
  }
  if (!r.ok) return std::nullopt;
  return resp;
}

bool is_host_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > kMaxHostName) return false;
  std::size_t start = 0;
  for (;;) {
    // npos is larger than any size, so min turns "no more dots" into the end of the name.
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const auto label = name.substr(start, dot - start);
    // host_label refuses an empty label, so "a..b" and ".a" fail here.
    if (label.size() > 63 || !host_label(label)) return false;
    if (dot == name.size()) return true;
    start = dot + 1;
  }
}

bool answers(const Response& response, std::string_view name, std::uint16_t type) {
  if (response.question_type != type || response.question_class != 1) return false;
  std::string_view asked = name;
  if (asked.ends_with('.')) asked.remove_suffix(1);
  // Equal sizes keep the index below in range for both strings.
  if (response.question.size() != asked.size()) return false;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (lower(response.question[i]) != lower(asked[i])) return false;
  }
  return true;
}

std::string reverse_under(const asio::ip::address& address, std::string_view v4_zone,
                          std::string_view v6_zone) {
  std::string out;
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    out = fmt::format("{}.{}.{}.{}.{}", b[3], b[2], b[1], b[0], v4_zone);
  } else {
    const auto b = address.to_v6().to_bytes();
    static const char* hex = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
      // The low half of each byte goes first because the digits are reversed too: a last byte 0x1f
      // starts the name with "f.1.".
      out += hex[b[i] & 0x0f];
      out += '.';
      out += hex[b[i] >> 4];
      out += '.';
    }
    out += v6_zone;
  }
  return out;
}

std::string reverse_name(const asio::ip::address& address) {
  return reverse_under(address, "in-addr.arpa", "ip6.arpa");
}

std::vector<asio::ip::udp::endpoint> nameservers(std::string_view resolv_conf) {
  std::vector<asio::ip::udp::endpoint> out;
  std::istringstream in{std::string(resolv_conf)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    // Lines with fewer than two words fail the read and are skipped, like every other keyword.
    if (!(words >> key >> value) || key != "nameserver") continue;
    // A scope ("fe80::1%eth0") is dropped with its interface.
    if (auto pct = value.find('%'); pct != std::string::npos) value.resize(pct);
    std::error_code ec;
    auto addr = asio::ip::make_address(value, ec);
    // A value that is not a literal address is left out without failing the rest.
    if (!ec) out.emplace_back(addr, 53);
  }
  return out;
}

}  // namespace qlm_core::trace::dns

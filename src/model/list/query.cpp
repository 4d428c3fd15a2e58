/*
 * Turns what is typed in the filter field into a query and tests rows against it. Parsing looks
 * for a slash, then a colon, then a dotted prefix; text that fails in its branch becomes a plain
 * search, so no input is an error. Matching then reads just the fields that belong to the query's
 * kind.
 */
#include "model/list/query.h"

#include "model/list/ipv4.h"
#include "model/text/text.h"

namespace model::list {

namespace {

Query text_query(std::string t) {
  Query q;
  q.kind = Query::Kind::Text;
  q.text = std::move(t);
  return q;
}

Query prefix_query(std::string t) {
  Query q;
  q.kind = Query::Kind::Prefix;
  q.text = std::move(t);
  return q;
}

// 2 to 4 dot-separated parts of 1 to 3 digits at most 255; the last part may be empty.
bool is_dotted_prefix(std::string_view t) {
  std::size_t parts = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = t.find('.', pos);
    bool last = dot == std::string_view::npos;
    std::string_view part = t.substr(pos, last ? dot : dot - pos);
    ++parts;
    if (parts > 4) return false;
    if (part.empty()) {
      // Only the last part may be empty: "10.0." passes and "10..1" does not.
      if (!last) return false;
    } else {
      if (part.size() > 3) return false;
      unsigned value = 0;
      for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 255) return false;
    }
    if (last) break;
    pos = dot + 1;
  }
  // A number without a dot stays plain text, while "10." already counts as two parts.
  return parts >= 2;
}

}  // namespace

Query Query::parse(std::string_view input) {
  std::string t = text::lower(text::trim(input));
  if (t.empty()) return Query{};

  if (auto slash = t.find('/'); slash != std::string::npos) {
    auto ip = parse_ipv4(std::string_view(t).substr(0, slash));
    auto bits = parse_unsigned(std::string_view(t).substr(slash + 1), 32);
    if (!ip || !bits) return text_query(std::move(t));
    Query q;
    q.kind = Kind::Subnet;
    // Shifting a 32-bit value by 32 is undefined, so 0 bits has its own case, a mask under which
    // all addresses are equal. 24 bits shift by 8 and give 255.255.255.0.
    q.mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
    q.address = *ip & q.mask;
    return q;
  }

  if (auto colon = t.find(':'); colon != std::string::npos) {
    auto ip = parse_ipv4(std::string_view(t).substr(0, colon));
    if (!ip) return text_query(std::move(t));
    std::string_view rest = std::string_view(t).substr(colon + 1);
    if (rest.empty()) return prefix_query(std::move(t));
    auto port = parse_unsigned(rest, 65535);
    if (!port) return text_query(std::move(t));
    Query q;
    q.kind = Kind::Address;
    q.address = *ip;
    q.port = static_cast<std::uint16_t>(*port);
    return q;
  }

  if (is_dotted_prefix(t)) return prefix_query(std::move(t));
  return text_query(std::move(t));
}

bool Query::matches(const Row& row, std::string_view entry_address) const {
  switch (kind) {
    case Kind::All:
      return true;
    case Kind::Text:
      return row.search().find(text) != std::string::npos;
    case Kind::Prefix:
      if (entry_address.starts_with(text)) return true;
      if (row.name_key() != entry_address && row.name_key().find(text) != std::string::npos) {
        return true;
      }
      return row.map_key().find(text) != std::string::npos;
    case Kind::Subnet:
      // A row without an endpoint matches no subnet, not even one of 0 bits.
      return row.endpoint && (row.endpoint->address & mask) == address;
    case Kind::Address:
      return row.endpoint && row.endpoint->address == address && row.endpoint->port == port;
  }
  return false;
}

}  // namespace model::list

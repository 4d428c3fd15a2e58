#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The few DNS messages a traceroute needs (reverse names and the AS number of an address
// as TXT records), built and read without I/O.
namespace qlm_core::trace::dns {

inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;

// A recursive query for one name and type, class IN.
std::vector<std::uint8_t> query(std::uint16_t id, std::string_view name, std::uint16_t type);

struct Response {
  std::uint16_t id = 0;
  std::uint8_t rcode = 0;  // 0 no error, 3 no such name
  // The one question the response answers (name without the final dot, type, class).
  std::string question;
  std::uint16_t question_type = 0;
  std::uint16_t question_class = 0;
  // PTR answers that are host names (letters, digits and hyphens in each label, at most
  // kMaxHostName bytes), without the final dot; any other name is dropped.
  std::vector<std::string> names;
  std::vector<std::string> texts;  // TXT answers, the strings of one record joined
};
// A response to a query of `type`; nullopt for anything malformed, not a response or not
// holding exactly one question.
std::optional<Response> parse(const std::uint8_t* bytes, std::size_t size, std::uint16_t type);
// Whether `response` answers the query of `name` and `type` (class IN; names compared
// without regard to ASCII case).
bool answers(const Response& response, std::string_view name, std::uint16_t type);

inline constexpr std::size_t kMaxHostName = 253;
// Dot-separated labels of letters, digits and hyphens, none empty or over 63 bytes, at most
// kMaxHostName bytes in all (a final dot aside).
bool is_host_name(std::string_view name);

// "4.3.2.1.in-addr.arpa" or the nibble form under "ip6.arpa".
std::string reverse_name(const asio::ip::address& address);
// The same reversed labels under another zone: "4.3.2.1.origin.asn.cymru.com".
std::string reverse_under(const asio::ip::address& address, std::string_view v4_zone,
                          std::string_view v6_zone);

// The name servers of a resolv.conf text, on port 53, in order.
std::vector<asio::ip::udp::endpoint> nameservers(std::string_view resolv_conf);

}  // namespace qlm_core::trace::dns

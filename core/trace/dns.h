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
  std::uint8_t rcode = 0;          // 0 no error, 3 no such name
  std::vector<std::string> names;  // PTR answers, without the final dot
  std::vector<std::string> texts;  // TXT answers, the strings of one record joined
};
// A response to a query of `type`; nullopt for anything malformed or not a response.
std::optional<Response> parse(const std::uint8_t* bytes, std::size_t size, std::uint16_t type);

// "4.3.2.1.in-addr.arpa" or the nibble form under "ip6.arpa".
std::string reverse_name(const asio::ip::address& address);
// The same reversed labels under another zone: "4.3.2.1.origin.asn.cymru.com".
std::string reverse_under(const asio::ip::address& address, std::string_view v4_zone,
                          std::string_view v6_zone);

// The name servers of a resolv.conf text, on port 53, in order.
std::vector<asio::ip::udp::endpoint> nameservers(std::string_view resolv_conf);

}  // namespace qlm_core::trace::dns

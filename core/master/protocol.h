#pragma once

#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The Valve master-server query: request and reply datagrams, without any I/O.
namespace qlm_core::master::protocol {

inline constexpr std::size_t kMaxFilterBytes = 512;

// One decoded reply: the IPv4 addresses in datagram order, without the end marker.
struct Page {
  std::vector<asio::ip::udp::endpoint> addresses;
  bool end = false;  // the 0.0.0.0:0 entry was present

  bool operator==(const Page&) const = default;
};

// 0x31, region byte, "a.b.c.d:port" seed, NUL, filter (NULs removed, at most 512 bytes cut on
// a character boundary), NUL.
std::vector<std::uint8_t> encode_query(std::uint8_t region, const asio::ip::udp::endpoint& seed,
                                       std::string_view filter);

// Nothing for a datagram shorter than 6 bytes or without the FF FF FF FF 66 0A header.
std::optional<Page> decode_list(std::span<const std::uint8_t> datagram);

}  // namespace qlm_core::master::protocol

/*
 * Turns a master query into bytes and a reply datagram back into addresses, keeping no state
 * between calls, so paging rests on the caller passing the last address of one page as the seed of
 * the next query.
 */
#include "core/master/protocol.h"

#include <string>

namespace qlm_core::master::protocol {

namespace {

constexpr std::uint8_t kHeader[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
constexpr std::size_t kEntry = 6;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::vector<std::uint8_t> encode_query(std::uint8_t region, const asio::ip::udp::endpoint& seed,
                                       std::string_view filter) {
  std::string clean;
  clean.reserve(filter.size());
  for (char c : filter) {
    if (c != '\0') clean.push_back(c);
  }
  if (clean.size() > kMaxFilterBytes) {
    // clean[cut] is the first byte dropped; if it is a continuation byte, the cut would split a
    // character, so it moves back to the lead byte. With a two-byte character at 511 and 512, cut
    // goes from 512 to 511.
    std::size_t cut = kMaxFilterBytes;
    while (cut > 0 && is_continuation(clean[cut])) --cut;
    clean.resize(cut);
  }
  const std::string seed_text = seed.address().to_string() + ":" + std::to_string(seed.port());
  std::vector<std::uint8_t> out;
  out.reserve(4 + seed_text.size() + clean.size());
  out.push_back(0x31);
  out.push_back(region);
  out.insert(out.end(), seed_text.begin(), seed_text.end());
  out.push_back(0x00);
  out.insert(out.end(), clean.begin(), clean.end());
  out.push_back(0x00);
  return out;
}

std::optional<Page> decode_list(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < sizeof kHeader ||
      !std::equal(std::begin(kHeader), std::end(kHeader), datagram.begin())) {
    return std::nullopt;
  }
  Page page;
  auto rest = datagram.subspan(sizeof kHeader);
  page.addresses.reserve(rest.size() / kEntry);
  // A tail shorter than one entry is ignored: a 20-byte datagram has 14 bytes after the header and
  // gives two entries.
  for (std::size_t at = 0; at + kEntry <= rest.size(); at += kEntry) {
    const std::uint8_t* e = rest.data() + at;
    asio::ip::address_v4::bytes_type ip = {e[0], e[1], e[2], e[3]};
    // The port is big-endian: 0x69 0x87 gives 27015.
    const auto port = static_cast<std::uint16_t>((e[4] << 8) | e[5]);
    asio::ip::address_v4 addr(ip);
    if (addr.to_uint() == 0 && port == 0) {
      page.end = true;
      break;
    }
    page.addresses.emplace_back(addr, port);
  }
  return page;
}

}  // namespace qlm_core::master::protocol

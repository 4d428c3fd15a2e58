/*
 * Pins down the master server list protocol without a socket: queries are built and compared byte
 * by byte, and reply pages are fed in as literal bytes. A query is the byte 0x31, the region, the
 * seed address as text and then a filter, both texts closed by a zero. Merging addresses into one
 * list and choosing a filter from app ids are checked on their own.
 */
#include "core/master/protocol.h"

#include <gtest/gtest.h>

#include "core/master/udp.h"

namespace {

using asio::ip::udp;
using qlm_core::master::protocol::decode_list;
using qlm_core::master::protocol::encode_query;
using Bytes = std::vector<std::uint8_t>;

udp::endpoint ep(const char* ip, std::uint16_t port) {
  return {asio::ip::make_address_v4(ip), port};
}

// Leaves out the terminating zero, which is why the tests push it by hand after each text.
Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(MasterProtocol, EncodesRegionSeedAndFilter) {
  Bytes expected = {0x31, 0x03};
  for (auto b : bytes_of("0.0.0.0:0")) expected.push_back(b);
  expected.push_back(0);
  for (auto b : bytes_of("\\gamedir\\cstrike")) expected.push_back(b);
  expected.push_back(0);
  EXPECT_EQ(encode_query(3, ep("0.0.0.0", 0), "\\gamedir\\cstrike"), expected);

  auto next = encode_query(255, ep("192.0.2.1", 27015), "");
  Bytes expected_next = {0x31, 0xFF};
  for (auto b : bytes_of("192.0.2.1:27015")) expected_next.push_back(b);
  expected_next.push_back(0);
  expected_next.push_back(0);
  EXPECT_EQ(next, expected_next);
}

TEST(MasterProtocol, FiltersAreCutToWholeCharactersWithinLimit) {
  const std::size_t prefix = 2 + 9 + 1;  // command, region, "0.0.0.0:0", NUL
  // Takes the 12 bytes ahead of the filter and its closing zero off the packet size.
  auto filter_size = [&](const std::string& f) {
    return encode_query(0, ep("0.0.0.0", 0), f).size() - prefix - 1;
  };
  EXPECT_EQ(filter_size(std::string(600, 'a')), 512u);
  // The two-byte character would fill bytes 512 and 513, so it is dropped whole and 511 bytes
  // stay.
  EXPECT_EQ(filter_size(std::string(511, 'a') + "\xC3\xA9" + "bbb"), 511u);
  EXPECT_EQ(filter_size(std::string(512, 'a')), 512u);
  // Of these 605 bytes 5 are zeros. The filter still fills all 512 bytes, and the only zeros left
  // in the packet are the two terminators, as a zero inside the filter would end it early.
  std::string with_nuls = std::string(300, 'a') + std::string(5, '\0') + std::string(300, 'b');
  auto packet = encode_query(3, ep("0.0.0.0", 0), with_nuls);
  EXPECT_EQ(packet.size(), prefix + 512 + 1);
  EXPECT_EQ(std::count(packet.begin(), packet.end(), 0), 2);
}

TEST(MasterProtocol, DecodesPagesUpToTheEndMarker) {
  const Bytes header = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
  auto with = [&](Bytes tail) {
    Bytes b = header;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // The port is big-endian: 0x69 0x87 is 105 * 256 + 135 = 27015. The all-zero entry ends the
  // list, so the six bytes after it are not read as an address.
  auto one = decode_list(with({192, 0, 2, 1, 0x69, 0x87, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->addresses, std::vector<udp::endpoint>{ep("192.0.2.1", 27015)});
  EXPECT_TRUE(one->end);

  auto empty = decode_list(header);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->addresses.empty());
  EXPECT_FALSE(empty->end);

  // The seventh byte is no whole entry and is dropped without failing the page.
  auto trailing = decode_list(with({203, 0, 113, 4, 0, 80, 9}));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->addresses, std::vector<udp::endpoint>{ep("203.0.113.4", 80)});
  EXPECT_FALSE(trailing->end);

  EXPECT_TRUE(decode_list(with({7})));
  EXPECT_FALSE(decode_list(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0B}));
  EXPECT_FALSE(decode_list(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x66}));
  EXPECT_FALSE(decode_list(Bytes{}));
}

TEST(MasterProtocol, AddEntriesSkipsZeroPortsAndRepeats) {
  std::unordered_set<udp::endpoint> seen;
  std::vector<udp::endpoint> list;
  std::vector<udp::endpoint> first = {ep("192.0.2.1", 1), ep("192.0.2.2", 0), ep("192.0.2.1", 1),
                                      ep("192.0.2.3", 2)};
  qlm_core::master::add_entries(first, seen, list);
  std::vector<udp::endpoint> second = {ep("192.0.2.3", 2), ep("192.0.2.1", 2)};
  qlm_core::master::add_entries(second, seen, list);
  EXPECT_EQ(list, (std::vector<udp::endpoint>{ep("192.0.2.1", 1), ep("192.0.2.3", 2),
                                              ep("192.0.2.1", 2)}));
}

TEST(MasterProtocol, GameFolderFilterFromTheFirstAppId) {
  using qlm_core::master::gamedir_filter;
  // The pairs 10, 240 and 240, 10 give different filters, which shows that the first id alone
  // decides.
  struct Case {
    std::vector<std::uint32_t> ids;
    const char* filter;
  } cases[] = {
      {{}, ""},
      {{240}, ""},
      {{100}, ""},
      {{10, 240}, "\\gamedir\\cstrike"},
      {{240, 10}, ""},
      {{225840}, "\\gamedir\\svencoop"},
      {{130}, "\\gamedir\\bshift"},
      {{70}, "\\gamedir\\valve"},
  };
  for (const auto& c : cases) EXPECT_EQ(gamedir_filter(c.ids), c.filter) << c.filter;
}

}  // namespace

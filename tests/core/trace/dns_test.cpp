/*
 * Tests the building blocks of a trace without sending any packets: DNS messages, resolver
 * configuration, origin records and ICMP echo requests. The DNS tests build a real query, turn it
 * into a response by patching its header and appending a record, then parse the bytes. Malformed
 * input must be refused or yield nothing, and the checksum is verified by summing the packet
 * independently.
 */
#include <gtest/gtest.h>

#include "core/trace/dns.h"
#include "core/trace/engine.h"
#include "core/trace/resolver.h"

namespace {

using namespace qlm_core::trace;

// A response to `query` with one answer of `type` holding `rdata`.
std::vector<std::uint8_t> answer(std::vector<std::uint8_t> query, std::uint16_t type,
                                 std::vector<std::uint8_t> rdata, std::uint8_t rcode = 0) {
  auto r = std::move(query);
  // Marks the message as a response with recursion desired. The next byte sets recursion available
  // and holds the response code in its low bits.
  r[2] = 0x81;
  r[3] = 0x80 | rcode;
  // This is the low byte of the answer count, so empty data means a response with no record.
  r[7] = rdata.empty() ? 0 : 1;
  if (!rdata.empty()) {
    // The name is a pointer to offset 12, where the question starts right after the fixed header.
    // Then come type, class IN, a lifetime of 60 seconds and the data length. Type and length fill
    // just their low bytes, so both must stay below 256.
    const std::vector<std::uint8_t> rr{0xc0, 12, 0, static_cast<std::uint8_t>(type),
                                       0,    1,  0, 0,
                                       0,    60, 0, static_cast<std::uint8_t>(rdata.size())};
    r.insert(r.end(), rr.begin(), rr.end());
    r.insert(r.end(), rdata.begin(), rdata.end());
  }
  return r;
}

TEST(Dns, ReverseNames) {
  struct Case {
    const char* address;
    const char* name;
  } cases[] = {
      {"198.18.2.1", "1.2.18.198.in-addr.arpa"},
      {"::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dns::reverse_name(asio::ip::make_address(c.address)), c.name) << c.address;
  }
  // For an IPv4 address the first of the two suffixes is used.
  EXPECT_EQ(dns::reverse_under(asio::ip::make_address("198.18.2.1"), "origin.example", "o6"),
            "1.2.18.198.origin.example");
}

TEST(Dns, PtrAndTxtAnswersAreRead) {
  const auto q = dns::query(0x1234, "1.2.18.198.in-addr.arpa", dns::kTypePtr);
  // "r1.test" written with a pointer into the question for nothing: plain labels.
  const auto ptr = answer(q, dns::kTypePtr, {2, 'r', '1', 4, 't', 'e', 's', 't', 0});
  auto parsed = dns::parse(ptr.data(), ptr.size(), dns::kTypePtr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, 0x1234);
  EXPECT_EQ(parsed->names, std::vector<std::string>{"r1.test"});

  const auto tq = dns::query(7, "x.origin.example", dns::kTypeTxt);
  // TXT data is a run of pieces, each led by its length: "645" of 3 bytes and " |" of 2. They are
  // joined with nothing between them.
  const auto txt = answer(tq, dns::kTypeTxt, {3, '6', '4', '5', 2, ' ', '|'});
  parsed = dns::parse(txt.data(), txt.size(), dns::kTypeTxt);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->texts, std::vector<std::string>{"645 |"});

  // Response code 3 says the name doesn't exist. That is still a well-formed response, so parsing
  // succeeds with an empty list.
  const auto nx = answer(q, dns::kTypePtr, {}, 3);
  parsed = dns::parse(nx.data(), nx.size(), dns::kTypePtr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->rcode, 3);
  EXPECT_TRUE(parsed->names.empty());
}

TEST(Dns, MalformedResponsesAreRefused) {
  const auto q = dns::query(1, "a.b", dns::kTypePtr);
  auto bad = answer(q, dns::kTypePtr, {5, 'a'});  // label longer than its record
  EXPECT_FALSE(dns::parse(bad.data(), bad.size(), dns::kTypePtr));
  EXPECT_FALSE(dns::parse(q.data(), q.size(), dns::kTypePtr));  // a query, not a response
  // Five bytes can't hold the 12-byte header.
  EXPECT_FALSE(dns::parse(q.data(), 5, dns::kTypePtr));
  // A compression loop ends.
  std::vector<std::uint8_t> loop = answer(q, dns::kTypePtr, {0xc0, 0});
  // The pointer fills the last two bytes, so size minus 2 is its own offset and following it leads
  // straight back to it.
  loop[loop.size() - 1] = static_cast<std::uint8_t>(loop.size() - 2);
  auto r = dns::parse(loop.data(), loop.size(), dns::kTypePtr);
  // Refusing the message and returning no name are both fine; what matters is that parsing returns
  // at all.
  EXPECT_TRUE(!r || r->names.empty());
}

TEST(Dns, NameServersOfResolvConf) {
  // The unreadable address is skipped without losing the line after it, and the zone after the
  // percent sign doesn't appear in the result.
  const auto servers = dns::nameservers(
      "# comment\nsearch example\nnameserver 127.0.0.53\nnameserver ::1\nnameserver bogus\n"
      "nameserver fe80::1%eth0\n");
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0], asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.53"), 53));
  EXPECT_EQ(servers[1].address().to_string(), "::1");
  EXPECT_EQ(servers[2].address().to_string(), "fe80::1");
  EXPECT_TRUE(dns::nameservers("").empty());
}

TEST(Resolver, OriginAndNameRecords) {
  // Two AS numbers share the first field, and the first one is taken.
  auto r = parse_origin("64500 64501 | 198.18.0.0/15 | ZZ | test | 2020-01-01");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->asn, "64500");
  EXPECT_EQ(r->prefix, "198.18.0.0/15");
  EXPECT_EQ(r->cc, "ZZ");
  EXPECT_FALSE(parse_origin(""));
  // The name is the fifth field and may itself hold dashes and commas, so the bar is what
  // separates fields. With too few fields the result is empty.
  EXPECT_EQ(parse_as_name("64500 | ZZ | test | 2020-01-01 | NET - Example, Inc., ZZ"),
            "NET - Example, Inc., ZZ");
  EXPECT_EQ(parse_as_name("64500 | ZZ"), "");
}

TEST(Resolver, NoNameServersCannotStart) {
  EXPECT_FALSE(Resolver::start_dns({}, {}));
  EXPECT_FALSE(Resolver::start_resolv_conf({}, "/nonexistent/resolv.conf"));
}

TEST(Icmp, EchoRequestCarriesIdSequenceAndChecksum) {
  // The total of 84 includes the headers: minus 20 for IPv4 and 8 for ICMP leaves 56 bytes of
  // payload, and the ICMP header brings the packet to 64. For IPv6 the header takes 40, which
  // leaves the 36 checked below.
  const auto p = echo_request(false, 0xbeef, 33434, payload_size(false, 84));
  ASSERT_EQ(p.size(), 64u);
  auto h = read_echo(p.data(), p.size());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, 8);
  EXPECT_EQ(h->id, 0xbeef);
  EXPECT_EQ(h->seq, 33434);
  // A correct checksum sums to all ones.
  std::uint32_t sum = 0;
  // Adds the packet as big-endian 16-bit words, the checksum field included. Reading two bytes at
  // a time relies on the even size asserted above.
  for (std::size_t i = 0; i < p.size(); i += 2) sum += (p[i] << 8) | p[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  EXPECT_EQ(sum, 0xffffu);
  EXPECT_EQ(echo_request(true, 1, 2, 0)[0], 128);
  EXPECT_EQ(payload_size(true, 84), 36u);
  // An echo header has 8 bytes, so 7 are too few.
  EXPECT_FALSE(read_echo(p.data(), 7));
}

}  // namespace

/*
 * Checks the Source rcon packet code on plain bytes, with no sockets. It covers encoding a
 * request, reading the size field and then the rest of a packet, handing out ids, judging login
 * replies, and collecting a command's output until its marker comes back. Expected frames are
 * written out byte by byte, with explicit lengths because they contain zeros.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rcon/source/packet.h"
#include "core/rcon/text.h"

namespace {

using namespace qlm_core::rcon::source;

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(SourcePacket, EncodesSizeIdTypeBodyAndTwoZeros) {
  auto frame = encode_packet(7, kTypeAuth, "pw");
  ASSERT_TRUE(frame.ok());
  // The size 0x0C is 12: id 4, type 4, body 2 and two zeros. It leaves out its own 4 bytes, so the
  // frame is 16 long.
  EXPECT_EQ(*frame, std::string("\x0C\0\0\0\x07\0\0\0\x03\0\0\0pw\0\0", 16));
  auto marker = encode_packet(-2, kTypeResponseValue, "");
  EXPECT_EQ(*marker, std::string("\x0A\0\0\0\xFE\xFF\xFF\xFF\0\0\0\0\0\0", 14));
  // Only the length is looked at before refusing, so a view may promise more than it has.
  const char one = 'x';
  // Adding the 10 fixed bytes gives 2147483648, one more than a signed 32-bit size can hold.
  auto huge = encode_packet(1, kTypeExecCommand, std::string_view(&one, 2147483638));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "invalid input: rcon request too large");
}

TEST(SourcePacket, SizeFieldMustBeTenTo65536) {
  struct Case {
    std::array<std::uint8_t, 4> field;
    std::string error;
  };
  const Case cases[] = {
      {{10, 0, 0, 0}, ""},
      {{0, 0, 1, 0}, ""},  // 65536
      {{9, 0, 0, 0}, "protocol error: invalid rcon packet size 9"},
      {{1, 0, 1, 0}, "protocol error: invalid rcon packet size 65537"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "protocol error: invalid rcon packet size -1"},
      {{0, 0, 0, 0x80}, "protocol error: invalid rcon packet size -2147483648"},
  };
  for (const auto& c : cases) {
    auto size = parse_size(c.field);
    EXPECT_EQ(size.ok(), c.error.empty()) << c.error;
    if (!size.ok()) {
      EXPECT_EQ(size.error().text(), c.error);
    }
  }
}

TEST(SourcePacket, BodyEndsAtItsFirstZeroByte) {
  auto whole = parse_packet(bytes(std::string("\x05\0\0\0\0\0\0\0hello\0\0", 15)));
  EXPECT_EQ(whole, (Packet{5, 0, "hello"}));
  auto cut = parse_packet(bytes(std::string("\xFF\xFF\xFF\xFF\x02\0\0\0ab\0cd\0\0", 16)));
  EXPECT_EQ(cut, (Packet{-1, 2, "ab"}));
  // With no zero at all, the body runs to the end of the data.
  auto unterminated = parse_packet(bytes(std::string("\x01\0\0\0\0\0\0\0xyz", 11)));
  EXPECT_EQ(unterminated.body, "xyz");
}

TEST(SourcePacket, IdsWrapFromTheLargestToOne) {
  std::int32_t next = 2147483646;
  EXPECT_EQ(take_id(next), 2147483646);
  EXPECT_EQ(take_id(next), 2147483647);
  EXPECT_EQ(take_id(next), 1);
  EXPECT_EQ(take_id(next), 2);
}

TEST(SourcePacket, AuthRepliesDecideByTypeAndId) {
  EXPECT_EQ(auth_step({1, 0, ""}, 1), AuthStep::Pending);  // empty response ahead of the reply
  EXPECT_EQ(auth_step({1, 2, ""}, 1), AuthStep::Accepted);
  EXPECT_EQ(auth_step({-1, 2, ""}, 1), AuthStep::Refused);
  // A reply of the right type but with an id that is neither the request's nor -1 decides nothing,
  // so the login keeps waiting.
  EXPECT_EQ(auth_step({9, 2, ""}, 1), AuthStep::Pending);
}

TEST(SourcePacket, ReplyTakesOnlyCommandOutputUntilTheMarker) {
  // Collects for command id 3 and ends at marker id 4. push yields true only for the marker, which
  // matches by id alone, while output needs both id 3 and type 0.
  qlm_core::rcon::source::Reply reply(3, 4);
  EXPECT_FALSE(*reply.push({3, 0, "one "}));
  EXPECT_FALSE(*reply.push({2, 0, "late marker echo"}));
  EXPECT_FALSE(*reply.push({3, 2, "other type"}));
  EXPECT_FALSE(*reply.push({3, 0, "two"}));
  EXPECT_TRUE(*reply.push({4, 2, "marker echo of any type"}));
  EXPECT_EQ(reply.bytes(), "one two");
}

TEST(SourcePacket, ReplyOutputIsCappedAtFourMiB) {
  const std::string chunk(65526, 'x');
  qlm_core::rcon::source::Reply reply(1, 2);
  std::size_t total = 0;
  while (total + chunk.size() <= qlm_core::rcon::kMaxOutputBytes) {
    ASSERT_TRUE(reply.push({1, 0, chunk}).ok());
    total += chunk.size();
  }
  // The loop fits 64 chunks, 4193664 bytes, so this rest of 640 lands exactly on the cap and the
  // next single byte must fail.
  const std::string rest(qlm_core::rcon::kMaxOutputBytes - total, 'y');
  ASSERT_TRUE(reply.push({1, 0, rest}).ok());
  EXPECT_EQ(reply.bytes().size(), 4194304u);
  auto over = reply.push({1, 0, "z"});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "protocol error: rcon output exceeds 4 MiB");
}

}  // namespace

/*
 * Exercises SplitAssembler, which takes the datagrams of a server reply one at a time and gives
 * back the whole message once its last part is in. The wire helpers cut and compress messages as a
 * server would, and feed_all pushes the parts through an assembler until a message or an error
 * comes out. The cases cover order, repeats, eviction of unfinished replies, damaged headers and
 * the size limits.
 */
#include "core/a2s/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fakes/a2s_wire.h"

namespace {

using qlm_core::a2s::Bytes;
using qlm_core::a2s::ErrorKind;
using qlm_core::a2s::SplitAssembler;
using qlm_core::a2s::SplitLayout;
using qlm_core::a2s::SplitLimits;
namespace wire = fakes::a2s_wire;

// Starts with the four 0xFF bytes of a single packet, then runs through the alphabet up to n
// bytes. As 1000 is not a multiple of 26, parts of 1000 bytes begin at different letters, so parts
// joined in the wrong order would not compare equal.
Bytes long_message(std::size_t n) {
  Bytes m{0xFF, 0xFF, 0xFF, 0xFF, 'E'};
  for (std::size_t i = 0; m.size() < n; ++i) m.push_back(static_cast<std::uint8_t>('a' + i % 26));
  return m;
}

// Feeds the parts in the given order; the message that completes, or the first error.
struct Outcome {
  std::optional<Bytes> message;
  std::optional<qlm_core::a2s::ClientError> error;
  std::size_t completed_at = 0;
};

// Stops at the first message or error, so parts after it are not fed. If the parts run out first,
// both fields stay empty.
Outcome feed_all(SplitAssembler& a, const std::vector<Bytes>& parts) {
  Outcome out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto r = a.feed(parts[i]);
    if (!r) {
      out.error = r.error();
      return out;
    }
    // A good result may still hold no message: the part was accepted and the reply is waiting for
    // more.
    if (*r) {
      out.message = std::move(**r);
      out.completed_at = i;
      return out;
    }
  }
  return out;
}

TEST(A2sSplit, SinglePacketsPassThrough) {
  SplitAssembler a(SplitLayout::Source);
  Bytes single{0xFF, 0xFF, 0xFF, 0xFF, 'I', 1, 2};
  auto r = a.feed(single);
  ASSERT_TRUE(r.ok());
  // The four-byte prefix stays in the returned message.
  EXPECT_EQ(**r, single);
}

TEST(A2sSplit, JoinsPartsInAnyOrderInBothLayouts) {
  const Bytes message = long_message(3000);
  struct Case {
    const char* what;
    SplitLayout layout;
    std::vector<Bytes> parts;
  };
  std::vector<Case> cases = {
      {"source", SplitLayout::Source, wire::split_source(message, 7, 1000)},
      {"goldsrc", SplitLayout::GoldSrc, wire::split_goldsrc(message, 7, 1000)},
      {"compressed", SplitLayout::Source, wire::split_source(message, 7, 100, true)},
  };
  for (auto& c : cases) {
    // With a single part, reversing and repeating would prove nothing.
    ASSERT_GE(c.parts.size(), 2u) << c.what;
    std::reverse(c.parts.begin(), c.parts.end());
    // A repeated part changes nothing.
    c.parts.insert(c.parts.begin() + 1, c.parts.front());
    SplitAssembler a(c.layout);
    auto out = feed_all(a, c.parts);
    ASSERT_FALSE(out.error) << c.what << ": " << out.error->text;
    ASSERT_TRUE(out.message) << c.what;
    EXPECT_EQ(*out.message, message) << c.what;
    // Three parts are fed as 2, 2, 1, 0 and must complete at index 3. Had the repeat been counted
    // as a new part, the reply would have ended at index 2.
    EXPECT_EQ(out.completed_at, c.parts.size() - 1) << c.what;
    EXPECT_EQ(a.pending(), 0u);
  }
}

TEST(A2sSplit, IncompleteRepliesWaitAndStaleOnesAreDropped) {
  SplitLimits limits;
  limits.max_pending = 2;
  SplitAssembler a(SplitLayout::Source, limits);
  const Bytes message = long_message(300);
  // Each id opens a reply of its own with one part of three, so none can complete, and the third
  // goes past the limit of two.
  for (std::uint32_t id = 1; id <= 3; ++id) {
    auto r = a.feed(wire::split_source(message, id, 100)[0]);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
  }
  EXPECT_EQ(a.pending(), 2u);
  // Reply 1 was evicted as the oldest; reply 3 can still finish.
  auto three = wire::split_source(message, 3, 100);
  auto out = feed_all(a, {three[1], three[2]});
  ASSERT_TRUE(out.message);
  EXPECT_EQ(*out.message, message);
}

// The fields before the CRC add up to 4 + 4 + 1 + 1 + 2 + 4 = 16, its offset. The value is written
// low byte first. The part is taken by value, so the caller's packet stays intact for other cases.
Bytes with_crc(Bytes part0, std::uint32_t crc) {
  // Source header: prefix 4, id 4, total 1, number 1, size 2, unpacked size 4, then CRC.
  for (int i = 0; i < 4; ++i) part0[16 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return part0;
}

// The unpacked size sits just before the CRC, at offset 12, also low byte first.
Bytes with_size(Bytes part0, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) part0[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return part0;
}

TEST(A2sSplit, MalformedPartsGiveTheirKind) {
  const Bytes message = long_message(2000);
  auto source = wire::split_source(message, 9, 800);
  auto goldsrc = wire::split_goldsrc(message, 9, 800);
  auto packed = wire::split_source(message, 9, 4000, true);  // one compressed part
  ASSERT_EQ(packed.size(), 1u);
  const std::uint32_t crc = wire::crc32(message);

  // A bomb: a megabyte of zeros squeezed into a few hundred bytes.
  Bytes zeros(4u << 20, 0);
  // Makes the unpacked data begin like a single packet. The buffer is 4u << 20, or 4194304 bytes.
  zeros[0] = zeros[1] = zeros[2] = zeros[3] = 0xFF;
  auto bomb = wire::split_source(zeros, 4, 1200, true);

  // Begins with a valid single-packet prefix, so its length is what has to be refused.
  Bytes huge(20000, 0xFF);
  struct Case {
    const char* what;
    SplitLayout layout;
    std::vector<Bytes> parts;
    ErrorKind kind;
  };
  auto edit = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  // In the Source layout byte 8 is the total and byte 9 the number, counted from 0, so number 3 of
  // 3 is already past the end. GoldSrc packs both into byte 8, number in the high half and total
  // in the low: 0x33 is number 3 of 3, and 0x10 has a total of 0. Compressed data starts at byte
  // 20, so byte 21 belongs to the bzip2 signature.
  const Case cases[] = {
      {"garbage", SplitLayout::Source, {{0x13, 0x37, 0, 0, 1}}, ErrorKind::PacketBad},
      {"too short", SplitLayout::Source, {{0xFF, 0xFF}}, ErrorKind::PacketUnderflow},
      {"cut header",
       SplitLayout::Source,
       {{0xFE, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 3}},
       ErrorKind::PacketUnderflow},
      {"oversized", SplitLayout::Source, {huge}, ErrorKind::PacketOverflow},
      {"no parts", SplitLayout::Source, {edit(source[0], 8, 0)}, ErrorKind::PacketBad},
      {"number past total", SplitLayout::Source, {edit(source[0], 9, 3)}, ErrorKind::PacketBad},
      {"total changes",
       SplitLayout::Source,
       {source[0], edit(source[1], 8, 4)},
       ErrorKind::PacketBad},
      {"too many parts", SplitLayout::Source, {edit(source[0], 8, 200)}, ErrorKind::PacketOverflow},
      {"goldsrc number past total",
       SplitLayout::GoldSrc,
       {edit(goldsrc[0], 8, 0x33)},
       ErrorKind::PacketBad},
      {"goldsrc no parts", SplitLayout::GoldSrc, {edit(goldsrc[0], 8, 0x10)}, ErrorKind::PacketBad},
      {"bad crc", SplitLayout::Source, {with_crc(packed[0], crc ^ 1)}, ErrorKind::Decompress},
      {"size understated",
       SplitLayout::Source,
       {with_crc(with_size(packed[0], 100), crc)},
       ErrorKind::Decompress},
      {"size overstated", SplitLayout::Source, {with_size(packed[0], 5000)}, ErrorKind::Decompress},
      {"bomb", SplitLayout::Source, bomb, ErrorKind::Decompress},
      {"not bzip2", SplitLayout::Source, {edit(packed[0], 21, 'X')}, ErrorKind::Decompress},
  };
  for (const auto& c : cases) {
    // A new assembler per case keeps the parts of one from joining those of another, since several
    // cases share id 9.
    SplitAssembler a(c.layout);
    auto out = feed_all(a, c.parts);
    ASSERT_TRUE(out.error) << c.what;
    EXPECT_EQ(out.error->kind, c.kind) << c.what << ": " << out.error->text;
  }
}

TEST(A2sSplit, CapsTheJoinedSize) {
  SplitLimits limits;
  // One part of 1000 bytes fits under 1500 but two don't, so the limit has to count the joined
  // parts.
  limits.max_message = 1500;
  SplitAssembler a(SplitLayout::GoldSrc, limits);
  auto out = feed_all(a, wire::split_goldsrc(long_message(3000), 1, 1000));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ErrorKind::PacketOverflow);
}

TEST(A2sSplit, Crc32MatchesTheStandardCheckValue) {
  const std::string text = "123456789";
  // Pins the checksum to the published CRC-32 check value, independently of the fake's own crc32
  // used above.
  EXPECT_EQ(qlm_core::a2s::crc32(Bytes(text.begin(), text.end())), 0xCBF43926u);
}

}  // namespace

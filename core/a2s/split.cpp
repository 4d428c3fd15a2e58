/*
 * Rebuilds whole messages from datagrams. feed looks at the first four bytes: a single-packet
 * datagram is returned at once, while a split part is stored in the Partial with its reply id. The
 * part that fills the last gap takes the Partial out of partials_ and hands it to finish, which
 * joins the parts and, if compressed, unpacks and verifies them. Partials live on between calls,
 * so the parts of a reply must go to the same assembler, in whatever order they arrive.
 */
#include "core/a2s/split.h"

#include <bzlib.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/a2s/byte_reader.h"

namespace qlm_core::a2s {

namespace {

constexpr std::uint32_t kSinglePrefix = 0xFFFFFFFFu;
constexpr std::uint32_t kSplitPrefix = 0xFFFFFFFEu;
constexpr std::uint32_t kCompressedBit = 0x80000000u;

// Entry i is the result of running byte i through eight single-bit steps, low bit first. For i =
// 128 seven shifts give 1 and the eighth step gives 0xEDB88320. Being constexpr, the table is
// built at compile time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

ClientError bad(std::string text) {
  return ClientError::make(ErrorKind::PacketBad, std::move(text));
}

}  // namespace

// Takes one table step per byte. The register starts as all ones and is inverted at the end, so
// empty data gives 0.
std::uint32_t crc32(ByteSpan data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

SplitAssembler::SplitAssembler(SplitLayout layout, SplitLimits limits)
    : layout_(layout), limits_(limits) {}

ParseResult<std::optional<Bytes>> SplitAssembler::feed(ByteSpan datagram) {
  using Out = std::optional<Bytes>;
  if (datagram.size() > limits_.max_datagram) {
    return ClientError::make(ErrorKind::PacketOverflow,
                             fmt::format("datagram of {} bytes exceeds {} bytes", datagram.size(),
                                         limits_.max_datagram));
  }
  ByteReader r(datagram);
  auto prefix = r.u32();
  if (!prefix) {
    return ClientError::make(ErrorKind::PacketUnderflow,
                             fmt::format("datagram of {} bytes has no header", datagram.size()));
  }
  // The prefix stays in the copy because the reply parsers expect it. Partials in progress are not
  // touched.
  if (*prefix == kSinglePrefix) return Out(Bytes(datagram.begin(), datagram.end()));
  if (*prefix != kSplitPrefix) return bad(fmt::format("unknown packet header {:#010x}", *prefix));

  auto id = r.u32();
  std::size_t total = 0;
  std::size_t number = 0;
  bool compressed = false;
  std::optional<std::uint32_t> unpacked_size;
  std::uint32_t crc = 0;
  const char* short_header = "split header is truncated";
  if (!id) return ClientError::make(ErrorKind::PacketUnderflow, short_header);
  if (layout_ == SplitLayout::Source) {
    auto t = r.u8();
    auto n = r.u8();
    auto size = r.u16();  // the server's packet size, not needed to join
    if (!t || !n || !size) return ClientError::make(ErrorKind::PacketUnderflow, short_header);
    total = *t;
    number = *n;
    // The bit belongs to the id, and parts are matched on the full id, so parts of one reply agree
    // on it.
    compressed = (*id & kCompressedBit) != 0;
    // Only part 0 carries the size and checksum, and it may arrive after other parts, so both are
    // held aside and stored in the Partial further down.
    if (compressed && number == 0) {
      auto usize = r.u32();
      auto sum = r.u32();
      if (!usize || !sum) return ClientError::make(ErrorKind::PacketUnderflow, short_header);
      unpacked_size = *usize;
      crc = *sum;
      // Refused here, before finish allocates a buffer of the announced size.
      if (*usize > limits_.max_decompressed) {
        return ClientError::make(
            ErrorKind::Decompress,
            fmt::format("announced size {} exceeds {} bytes", *usize, limits_.max_decompressed));
      }
    }
  } else {
    // One byte holds both values, the part number in the high half and the total in the low half:
    // 0x13 is part 1 of 3, counted from 0. The total can't exceed 15.
    auto b = r.u8();
    if (!b) return ClientError::make(ErrorKind::PacketUnderflow, short_header);
    number = *b >> 4;
    total = *b & 0x0F;
  }
  if (total == 0) return bad("split reply announces no parts");
  if (total > limits_.max_parts) {
    return ClientError::make(
        ErrorKind::PacketOverflow,
        fmt::format("split reply of {} parts exceeds {}", total, limits_.max_parts));
  }
  // Keeps the index into the parts vector valid, as that has exactly total slots.
  if (number >= total) return bad(fmt::format("split part {} of {} parts", number, total));

  auto it = std::find_if(partials_.begin(), partials_.end(),
                         [&](const Partial& p) { return p.id == *id; });
  if (it == partials_.end()) {
    if (partials_.size() >= limits_.max_pending) {
      // The oldest reply is the likeliest to be stale.
      partials_.erase(std::min_element(
          partials_.begin(), partials_.end(),
          [](const Partial& a, const Partial& b) { return a.started < b.started; }));
    }
    Partial p;
    p.id = *id;
    p.total = total;
    p.compressed = compressed;
    p.parts.resize(total);
    // The counter rises with each new reply, so the smallest value marks the oldest one when room
    // has to be made.
    p.started = ++counter_;
    partials_.push_back(std::move(p));
    // push_back may move the vector's storage, so the iterator is taken anew.
    it = partials_.end() - 1;
  } else if (it->total != total) {
    return bad(fmt::format("split reply changed from {} to {} parts", it->total, total));
  }
  Partial& p = *it;
  // The first copy is kept. Counting a repeat would let received reach the total with a slot still
  // empty.
  if (p.parts[number]) return Out();  // a repeated part
  auto payload = r.rest();
  // Tested before anything is stored, so a refused part leaves the byte and part counts as they
  // were.
  if (p.bytes + payload.size() > limits_.max_message) {
    return ClientError::make(ErrorKind::PacketOverflow,
                             fmt::format("split reply exceeds {} bytes", limits_.max_message));
  }
  if (unpacked_size) {
    p.unpacked_size = unpacked_size;
    p.crc = crc;
  }
  p.parts[number] = Bytes(payload.begin(), payload.end());
  p.bytes += payload.size();
  ++p.received;
  if (p.received < p.total) return Out();
  // Moved out before the erase, because p refers to the element being erased.
  Partial done = std::move(p);
  partials_.erase(it);
  return finish(std::move(done));
}

ParseResult<std::optional<Bytes>> SplitAssembler::finish(Partial partial) {
  using Out = std::optional<Bytes>;
  Bytes joined;
  joined.reserve(partial.bytes);
  // Joins by part number, not by arrival. Every slot is filled by now, as received counts distinct
  // parts, so the optionals can be dereferenced.
  for (auto& part : partial.parts) joined.insert(joined.end(), part->begin(), part->end());
  if (!partial.compressed) return Out(std::move(joined));

  if (!partial.unpacked_size) {
    return ClientError::make(ErrorKind::Decompress, "compressed reply without its size");
  }
  const std::uint32_t expected = *partial.unpacked_size;
  // One byte of headroom tells "exactly the announced size" from "more than announced".
  Bytes out(static_cast<std::size_t>(expected) + 1);
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  unsigned int out_len = static_cast<unsigned int>(out.size());
  int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &out_len,
                                      reinterpret_cast<char*>(joined.data()),
                                      static_cast<unsigned int>(joined.size()), 0, 0);
  // With 100 bytes announced the buffer holds 101, so a reply unpacking to 102 or more runs out of
  // room and ends here. A shorter result is caught by the length test below.
  if (rc == BZ_OUTBUFF_FULL) {
    return ClientError::make(
        ErrorKind::Decompress,
        fmt::format("reply unpacks to more than its announced {} bytes", expected));
  }
  if (rc != BZ_OK) {
    return ClientError::make(ErrorKind::Decompress, fmt::format("bzip2 error {}", rc));
  }
  if (out_len != expected) {
    return ClientError::make(
        ErrorKind::Decompress,
        fmt::format("reply unpacks to {} bytes, {} announced", out_len, expected));
  }
  // Drops the spare byte, so that the checksum covers just the unpacked data.
  out.resize(out_len);
  const std::uint32_t actual = crc32(out);
  if (actual != partial.crc) {
    return ClientError::make(
        ErrorKind::Decompress,
        fmt::format("CRC32 mismatch ({:#010x}, {:#010x} announced)", actual, partial.crc));
  }
  return Out(std::move(out));
}

}  // namespace qlm_core::a2s

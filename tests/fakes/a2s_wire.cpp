/*
 * Builds the byte sequences a fake game server sends: complete reply messages, and the split
 * datagrams that carry one too long for a single packet. Each reply encoder chains calls on a
 * Writer, which appends fields to one buffer, and take() then moves the finished bytes out. A
 * complete message starts with 0xFFFFFFFF, a split part with 0xFFFFFFFE, so a receiver can tell
 * them apart from the first four bytes. The split functions take an already encoded message and
 * cut it without looking inside.
 */
#include "fakes/a2s_wire.h"

#include <bzlib.h>

#include <bit>

namespace fakes::a2s_wire {

Writer& Writer::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}
// Low byte first whatever the host's byte order, as in the wider writers below: 0x1234 goes out as
// 34 12.
Writer& Writer::u16(std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
Writer& Writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
Writer& Writer::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
// Sends the float's bit pattern as an integer, so 1.0f (0x3F800000) becomes 00 00 80 3F.
Writer& Writer::f32(float v) {
  return u32(std::bit_cast<std::uint32_t>(v));
}
Writer& Writer::str(const std::string& s) {
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
  return *this;
}
Writer& Writer::raw(const Bytes& b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

Bytes challenge(std::uint32_t value) {
  return Writer().u32(0xFFFFFFFFu).u8('A').u32(value).take();
}

Bytes source_info(const Info& i) {
  Writer w;
  w.u32(0xFFFFFFFFu).u8('I').u8(i.protocol).str(i.name).str(i.map).str(i.folder).str(i.game);
  w.u16(i.app_id).u8(i.players).u8(i.max_players).u8(i.bots);
  w.u8(static_cast<std::uint8_t>(i.server_type)).u8(static_cast<std::uint8_t>(i.environment));
  w.u8(i.visibility).u8(i.vac);
  // This one app id carries three more bytes ahead of the version; a parser that knows the layout
  // would misread the version without them.
  if (i.app_id == 2400) w.u8(0).u8(0).u8(0);
  w.str(i.version);
  if (i.extra) {
    // The flag byte (0xB1) announces the fields that follow. Their order is fixed by the format,
    // so a change to the flags needs the matching change on the next line.
    w.u8(0x80 | 0x10 | 0x20 | 0x01);
    w.u16(i.port).u64(90071992547409920ull).str("secure,fake").u64(i.app_id);
  }
  return w.take();
}

Bytes goldsrc_info(const Info& i) {
  Writer w;
  w.u32(0xFFFFFFFFu).u8('m').str(i.address).str(i.name).str(i.map).str(i.folder).str(i.game);
  w.u8(i.players).u8(i.max_players).u8(48);
  w.u8(static_cast<std::uint8_t>(i.server_type)).u8(static_cast<std::uint8_t>(i.environment));
  // The zero says no mod block follows. Bots come last here, whereas source_info puts them before
  // the server type.
  w.u8(i.visibility).u8(0).u8(i.vac).u8(i.bots);
  return w.take();
}

Bytes players(const std::vector<PlayerRow>& rows) {
  Writer w;
  w.u32(0xFFFFFFFFu).u8('D').u8(static_cast<std::uint8_t>(rows.size()));
  std::uint8_t index = 0;
  // The cast keeps a negative score's bits: -1 is sent as FF FF FF FF.
  for (const auto& p : rows)
    w.u8(index++).str(p.name).u32(static_cast<std::uint32_t>(p.score)).f32(p.duration);
  return w.take();
}

Bytes rules(const Rules& list) {
  Writer w;
  w.u32(0xFFFFFFFFu).u8('E').u16(static_cast<std::uint16_t>(list.size()));
  for (const auto& [name, value] : list) w.str(name).str(value);
  return w.take();
}

// Returns an empty buffer when compression fails. The output gets slack beyond the input size
// because incompressible data grows, and the input is copied because the library takes a non-const
// pointer.
Bytes bzip2(const Bytes& data) {
  std::vector<char> out(data.size() + data.size() / 100 + 600);
  unsigned int len = static_cast<unsigned int>(out.size());
  Bytes copy = data;
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, reinterpret_cast<char*>(copy.data()),
                               static_cast<unsigned int>(copy.size()), 9, 0, 0) != BZ_OK) {
    return {};
  }
  return Bytes(out.begin(), out.begin() + len);
}

// The common reflected CRC-32, one bit at a time without a table; the text "123456789" gives
// 0xCBF43926.
std::uint32_t crc32(const Bytes& data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

std::vector<Bytes> split_source(const Bytes& message, std::uint32_t id, std::size_t chunk,
                                bool compress) {
  const Bytes payload = compress ? bzip2(message) : message;
  // The top bit of the id marks the whole set as compressed: id 1 becomes 0x80000001 in every
  // part.
  if (compress) id |= 0x80000000u;
  // Rounds up: 2500 bytes in chunks of 1200 make 3 parts, the last holding 100. An empty payload
  // still yields one part. The chunk must not be zero.
  const std::size_t total = payload.empty() ? 1 : (payload.size() + chunk - 1) / chunk;
  std::vector<Bytes> parts;
  for (std::size_t n = 0; n < total; ++n) {
    Writer w;
    w.u32(0xFFFFFFFEu)
        .u32(id)
        .u8(static_cast<std::uint8_t>(total))
        .u8(static_cast<std::uint8_t>(n));
    w.u16(static_cast<std::uint16_t>(chunk));
    // Both values describe the message before compression, so the receiver can check what it
    // unpacked.
    if (compress && n == 0) w.u32(static_cast<std::uint32_t>(message.size())).u32(crc32(message));
    const std::size_t from = n * chunk;
    const std::size_t to = std::min(payload.size(), from + chunk);
    w.raw(Bytes(payload.begin() + static_cast<std::ptrdiff_t>(from),
                payload.begin() + static_cast<std::ptrdiff_t>(to)));
    parts.push_back(w.take());
  }
  return parts;
}

std::vector<Bytes> split_goldsrc(const Bytes& message, std::uint32_t id, std::size_t chunk) {
  const std::size_t total = message.empty() ? 1 : (message.size() + chunk - 1) / chunk;
  std::vector<Bytes> parts;
  for (std::size_t n = 0; n < total; ++n) {
    Writer w;
    // Part number and total share one byte, four bits each: the second of three parts is 0x13.
    // There is no chunk size field as in the Source layout.
    w.u32(0xFFFFFFFEu).u32(id).u8(static_cast<std::uint8_t>((n << 4) | (total & 0x0F)));
    const std::size_t from = n * chunk;
    const std::size_t to = std::min(message.size(), from + chunk);
    w.raw(Bytes(message.begin() + static_cast<std::ptrdiff_t>(from),
                message.begin() + static_cast<std::ptrdiff_t>(to)));
    parts.push_back(w.take());
  }
  return parts;
}

}  // namespace fakes::a2s_wire

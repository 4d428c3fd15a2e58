/*
 * Converts Source RCON packets to and from bytes and decides what received packets mean. take_id
 * supplies the ids that later tie an answer to its request: auth_step matches them during login,
 * and Reply matches them while it gathers a command's output.
 */
#include "core/rcon/source/packet.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/rcon/text.h"

namespace qlm_core::rcon::source {

namespace {

void put_i32(std::string& out, std::int32_t value) {
  // Shifting the unsigned form keeps negative values well defined; 10 is written as 0A 00 00 00.
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((u >> shift) & 0xFF));
  }
}

std::int32_t get_i32(const std::uint8_t* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

}  // namespace

Result<std::string> encode_packet(std::int32_t id, std::int32_t packet_type,
                                  std::string_view body) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (body.size() > kMax - 10) return Error::invalid_input("rcon request too large");
  std::string out;
  out.reserve(body.size() + 14);
  // The size counts id, type and two zero bytes (4 + 4 + 2) but not its own four bytes. An empty
  // body gives size 10 and a frame of 14 bytes.
  put_i32(out, static_cast<std::int32_t>(body.size() + 10));
  put_i32(out, id);
  put_i32(out, packet_type);
  out.append(body);
  out.append(2, '\0');
  return out;
}

Result<std::int32_t> parse_size(std::span<const std::uint8_t, 4> field) {
  const std::int32_t size = get_i32(field.data());
  if (size < kMinPacketSize || size > kMaxPacketSize) {
    return Error::protocol(fmt::format("invalid rcon packet size {}", size));
  }
  return size;
}

Packet parse_packet(std::span<const std::uint8_t> payload) {
  Packet packet;
  // Too short for an id and a type, so the default packet with zeros and an empty body is
  // returned.
  if (payload.size() < 8) return packet;
  packet.id = get_i32(payload.data());
  packet.packet_type = get_i32(payload.data() + 4);
  const auto rest = payload.subspan(8);
  const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  packet.body.assign(rest.begin(), end);
  return packet;
}

std::int32_t take_id(std::int32_t& next_id) {
  const std::int32_t id = next_id;
  next_id = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
  return id;
}

AuthStep auth_step(const Packet& packet, std::int32_t request_id) {
  // Other packet types leave the login waiting, even when their id matches the request.
  if (packet.packet_type != kTypeAuthResponse) return AuthStep::Pending;
  if (packet.id == kRefusedId) return AuthStep::Refused;
  if (packet.id == request_id) return AuthStep::Accepted;
  return AuthStep::Pending;
}

Result<bool> Reply::push(const Packet& packet) {
  // The marker is matched by id alone, whatever the packet's type, and its body is not added to
  // the output.
  if (packet.id == marker_id_) return true;
  if (packet.id == command_id_ && packet.packet_type == kTypeResponseValue) {
    if (bytes_.size() + packet.body.size() > kMaxOutputBytes) return output_too_large();
    bytes_.append(packet.body);
  }
  return false;
}

}  // namespace qlm_core::rcon::source

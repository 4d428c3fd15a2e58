#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qlm_core::rcon::source {

// Accepted values of a packet's size field (bytes after the field: id, type, body, two NULs).
inline constexpr std::int32_t kMinPacketSize = 10;
inline constexpr std::int32_t kMaxPacketSize = 65536;

inline constexpr std::int32_t kTypeAuth = 3;
inline constexpr std::int32_t kTypeAuthResponse = 2;
inline constexpr std::int32_t kTypeExecCommand = 2;
inline constexpr std::int32_t kTypeResponseValue = 0;

// The id a server answers to a refused password.
inline constexpr std::int32_t kRefusedId = -1;

struct Packet {
  std::int32_t id = 0;
  std::int32_t packet_type = 0;
  std::string body;
  bool operator==(const Packet&) const = default;
};

// One packet as it goes on the wire: size, id, type, body, two zero bytes.
Result<std::string> encode_packet(std::int32_t id, std::int32_t packet_type, std::string_view body);

// The size field (4 little-endian bytes), checked against 10..65536.
Result<std::int32_t> parse_size(std::span<const std::uint8_t, 4> field);

// The size bytes that follow the size field. The body ends at its first zero byte.
Packet parse_packet(std::span<const std::uint8_t> payload);

// Hands out request ids 1, 2, ... 2147483647, 1, ...: never 0 or negative, so a
// refusal's -1 cannot match a request.
std::int32_t take_id(std::int32_t& next_id);

enum class AuthStep { Pending, Accepted, Refused };

// What one packet read after the auth request means for that request.
AuthStep auth_step(const Packet& packet, std::int32_t request_id);

// Collects the output of one command until the echo of its end marker.
class Reply {
 public:
  Reply(std::int32_t command_id, std::int32_t marker_id)
      : command_id_(command_id), marker_id_(marker_id) {}

  // True once the marker's echo arrived; an error when the output passes 4 MiB.
  Result<bool> push(const Packet& packet);

  const std::string& bytes() const { return bytes_; }

 private:
  std::int32_t command_id_;
  std::int32_t marker_id_;
  std::string bytes_;
};

}  // namespace qlm_core::rcon::source

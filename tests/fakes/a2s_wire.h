#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Encoders for the server side of the Valve server query protocol, written independently of
// the client's parsers so tests can build exact byte sequences.
namespace fakes::a2s_wire {

using Bytes = std::vector<std::uint8_t>;

struct Info {
  std::uint8_t protocol = 17;
  std::string name = "Fake Server";
  std::string map = "de_dust2";
  std::string folder = "cstrike";
  std::string game = "Counter-Strike";
  std::uint16_t app_id = 10;
  std::uint8_t players = 0;
  std::uint8_t max_players = 32;
  std::uint8_t bots = 0;
  char server_type = 'd';
  char environment = 'l';
  std::uint8_t visibility = 0;
  std::uint8_t vac = 1;
  std::string version = "1.0.0.0";
  std::string address = "127.0.0.1:27015";  // only in the older GoldSrc reply
  bool extra = true;                        // append port, Steam id, keywords and game id
  std::uint16_t port = 27015;
};

struct PlayerRow {
  std::string name;
  std::int32_t score = 0;
  float duration = 0;
};

using Rules = std::vector<std::pair<std::string, std::string>>;

class Writer {
 public:
  Writer& u8(std::uint8_t v);
  Writer& u16(std::uint16_t v);
  Writer& u32(std::uint32_t v);
  Writer& u64(std::uint64_t v);
  Writer& f32(float v);
  Writer& str(const std::string& s);  // with its NUL
  Writer& raw(const Bytes& b);
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

Bytes challenge(std::uint32_t value);
Bytes source_info(const Info& info);
Bytes goldsrc_info(const Info& info);  // the older 'm' reply, without a mod block
Bytes players(const std::vector<PlayerRow>& rows);
Bytes rules(const Rules& rules);

// Split layouts; `chunk` is the payload size of one part. The Source form may compress
// the message with bzip2 (announcing its size and CRC32 in the first part).
std::vector<Bytes> split_source(const Bytes& message, std::uint32_t id, std::size_t chunk,
                                bool compress = false);
std::vector<Bytes> split_goldsrc(const Bytes& message, std::uint32_t id, std::size_t chunk);

Bytes bzip2(const Bytes& data);
std::uint32_t crc32(const Bytes& data);

}  // namespace fakes::a2s_wire

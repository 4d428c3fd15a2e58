/*
 * Encodes test networks and their values as a MaxMind DB image held in a string. Each insert turns
 * network text into a path of bits and stores it with its value. The build step replays those
 * paths in insertion order into a binary tree whose ends hold offsets into a data section, then
 * writes tree, separator, data, marker and metadata. The same two encoders serve data and
 * metadata. Building changes no member, so it can be repeated after further inserts.
 */
#include "fakes/mmdb_writer.h"

#include <arpa/inet.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fakes {

namespace {

// Sizes below 29 sit in the low five bits of the first byte; 29 and 30 announce one or two further
// size bytes. A size of 300 gives 30, then 300 - 285 = 15 as 00 0F. Two bytes reach up to 65820.
void put_control(std::string& out, int type, std::size_t size) {
  std::uint8_t first = 0;
  std::string extra;
  if (size < 29) {
    first = static_cast<std::uint8_t>(size);
  } else if (size < 285) {
    first = 29;
    extra.push_back(static_cast<char>(size - 29));
  } else {
    first = 30;
    auto rest = size - 285;
    extra.push_back(static_cast<char>(rest >> 8));
    extra.push_back(static_cast<char>(rest & 0xFF));
  }
  if (type <= 7) {
    out.push_back(static_cast<char>((type << 5) | first));
  } else {
    // Types above 7 do not fit the top three bits, so those stay zero and a second byte carries
    // type - 7; a boolean (14) gives 7. That byte must come before the extra size bytes.
    out.push_back(static_cast<char>(first));
    out.push_back(static_cast<char>(type - 7));
  }
  out += extra;
}

void put_value(std::string& out, const MmdbValue& value) {
  if (auto* text = std::get_if<std::string>(&value.data)) {
    put_control(out, 2, text->size());
    out += *text;
  } else if (auto* number = std::get_if<std::uint32_t>(&value.data)) {
    std::string bytes;
    // Big-endian without leading zeros: 300 becomes 01 2C, and 0 becomes no bytes at all with size
    // 0.
    for (auto n = *number; n; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
    put_control(out, 6, bytes.size());
    out += bytes;
  } else if (auto* flag = std::get_if<bool>(&value.data)) {
    // A boolean has no payload; the size field itself is the value.
    put_control(out, 14, *flag ? 1 : 0);
  } else {
    const auto& map = std::get<MmdbValue::Map>(value.data);
    put_control(out, 7, map.size());
    // The size of a map counts pairs, and each key is written as an ordinary string just before
    // its item.
    for (const auto& [key, item] : map) {
      put_value(out, MmdbValue(key));
      put_value(out, item);
    }
  }
}

void put_uint16(std::string& out, int type_hint, std::uint16_t v) {
  std::string bytes;
  for (auto n = v; n; n = static_cast<std::uint16_t>(n >> 8)) {
    bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  }
  put_control(out, type_hint, bytes.size());
  out += bytes;
}

std::vector<bool> network_bits(std::string_view network, int ip_version) {
  auto slash = network.find('/');
  if (slash == std::string_view::npos) throw std::invalid_argument("network needs a prefix");
  std::string addr(network.substr(0, slash));
  int prefix = std::stoi(std::string(network.substr(slash + 1)));
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 16> buf{};
  if (inet_pton(AF_INET, addr.c_str(), buf.data()) == 1) {
    if (ip_version == 6) {
      // Twelve zero bytes put the IPv4 address in the last 32 of 128 bits, so the prefix grows by
      // 96: a /24 becomes a path of 120 bits.
      bytes.assign(12, 0);
      prefix += 96;
    }
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + 4);
  } else if (inet_pton(AF_INET6, addr.c_str(), buf.data()) == 1 && ip_version == 6) {
    bytes.assign(buf.begin(), buf.end());
  } else {
    throw std::invalid_argument("bad network");
  }
  std::vector<bool> bits;
  // Highest bit of each byte first, the order in which a lookup walks down the tree.
  for (int i = 0; i < prefix; ++i) bits.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
  return bits;
}

struct Node {
  // Each side is either a child node or a data offset (or empty).
  std::array<std::unique_ptr<Node>, 2> child;
  // Offset 0 is the first value in the data section, so emptiness needs a negative mark.
  std::array<long, 2> data{-1, -1};
};

}  // namespace

MmdbValue MmdbWriter::country(std::string_view code) {
  return MmdbValue(MmdbValue::Map{{"country", MmdbValue::Map{{"iso_code", std::string(code)}}}});
}

void MmdbWriter::insert(std::string_view network, MmdbValue value) {
  networks_.push_back({network_bits(network, ip_version_), std::move(value)});
}

std::string MmdbWriter::build() const {
  std::string data;
  Node root;
  for (const auto& net : networks_) {
    long offset = static_cast<long>(data.size());
    put_value(data, net.value);
    // The code below splits off the last bit of the path, which an empty path lacks.
    if (net.bits.empty()) continue;
    Node* node = &root;
    for (std::size_t i = 0; i + 1 < net.bits.size(); ++i) {
      auto& next = node->child[net.bits[i]];
      if (!next) {
        next = std::make_unique<Node>();
        // A new subtree inherits the data of the wider network it splits.
        next->data = {node->data[net.bits[i]], node->data[net.bits[i]]};
      }
      node = next.get();
    }
    auto side = net.bits.back();
    // Drops any narrower networks inserted earlier below this point, so the later insert wins for
    // its whole range.
    node->child[side].reset();
    node->data[side] = offset;
  }

  std::vector<const Node*> order{&root};
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const auto& c : order[i]->child) {
      if (c) order.push_back(c.get());
    }
  }
  std::uint32_t node_count = static_cast<std::uint32_t>(order.size());
  std::string out;
  // Nodes were queued breadth first, and this loop meets children in that same order, so a running
  // counter yields each child's index; the root holds index 0.
  std::size_t next_child = 1;
  for (const Node* node : order) {
    for (int side = 0; side < 2; ++side) {
      // A record equal to the node count means that nothing was found.
      std::uint32_t record = node_count;
      if (node->child[side]) {
        record = static_cast<std::uint32_t>(next_child++);
      } else if (node->data[side] >= 0) {
        // Larger records point into the data, past the 16 separator bytes: with 24 nodes, offset 0
        // becomes 40.
        record = node_count + 16 + static_cast<std::uint32_t>(node->data[side]);
      }
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(record >> shift));
    }
  }
  out.append(16, '\0');
  out += data;
  out += std::string("\xAB\xCD\xEFMaxMind.com");
  std::string meta;
  // The 9 must match the number of key and value pairs written below, or a reader would stop early
  // or run past the end.
  put_control(meta, 7, 9);
  put_value(meta, MmdbValue("node_count"));
  put_value(meta, MmdbValue(node_count));
  put_value(meta, MmdbValue("record_size"));
  put_uint16(meta, 5, 32);
  put_value(meta, MmdbValue("ip_version"));
  put_uint16(meta, 5, static_cast<std::uint16_t>(ip_version_));
  put_value(meta, MmdbValue("database_type"));
  put_value(meta, MmdbValue("Test-Country"));
  put_value(meta, MmdbValue("binary_format_major_version"));
  put_uint16(meta, 5, 2);
  put_value(meta, MmdbValue("binary_format_minor_version"));
  put_uint16(meta, 5, 0);
  put_value(meta, MmdbValue("build_epoch"));
  put_control(meta, 9, 1);  // uint64: the reader wants a non-zero build time
  meta.push_back('\x01');
  put_value(meta, MmdbValue("languages"));
  put_control(meta, 11, 0);  // empty array
  put_value(meta, MmdbValue("description"));
  put_value(meta, MmdbValue(MmdbValue::Map{}));
  out += meta;
  return out;
}

void MmdbWriter::write(const std::filesystem::path& path) const {
  std::ofstream(path, std::ios::binary) << build();
}

}  // namespace fakes

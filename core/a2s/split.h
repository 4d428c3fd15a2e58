#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/a2s/protocol.h"

namespace qlm_core::a2s {

// How a server lays out the header of its split replies.
enum class SplitLayout { Source, GoldSrc };

// Caps that keep a hostile or broken server from making the client hold or unpack much.
struct SplitLimits {
  std::size_t max_datagram = 16 * 1024;
  std::size_t max_parts = 128;
  std::size_t max_message = 512 * 1024;
  std::size_t max_decompressed = 1024 * 1024;
  std::size_t max_pending = 4;  // split replies assembled at once (stale ones included)
};

// Turns the datagrams of one exchange into whole messages: a single-packet datagram is
// a message by itself; split parts are collected by reply id until every part is there,
// then joined (and, for compressed Source replies, unpacked and checked against their CRC32).
class SplitAssembler {
 public:
  explicit SplitAssembler(SplitLayout layout, SplitLimits limits = {});

  // A whole message, nullopt while parts are missing, or the fault of the datagram.
  ParseResult<std::optional<Bytes>> feed(ByteSpan datagram);

  // Split replies still waiting for parts.
  std::size_t pending() const { return partials_.size(); }

 private:
  struct Partial {
    std::uint32_t id = 0;
    std::size_t total = 0;
    bool compressed = false;
    std::optional<std::uint32_t> unpacked_size;
    std::uint32_t crc = 0;
    std::vector<std::optional<Bytes>> parts;
    std::size_t received = 0;
    std::size_t bytes = 0;
    std::uint64_t started = 0;
  };

  ParseResult<std::optional<Bytes>> finish(Partial partial);

  SplitLayout layout_;
  SplitLimits limits_;
  std::vector<Partial> partials_;
  std::uint64_t counter_ = 0;
};

// CRC-32 (the zlib polynomial) as compressed Source replies carry it.
std::uint32_t crc32(ByteSpan data);

}  // namespace qlm_core::a2s

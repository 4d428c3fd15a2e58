#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace qlm_core::a2s {

// Little-endian reads over a byte span. Every read reports running past the end as nullopt
// so parsers can turn it into a PacketUnderflow.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::optional<std::uint64_t> u64() {
    auto lo = u32();
    if (!lo) return std::nullopt;
    auto hi = u32();
    if (!hi) return std::nullopt;
    return (static_cast<std::uint64_t>(*hi) << 32) | *lo;
  }
  std::optional<std::int32_t> i32() {
    auto v = u32();
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  }
  std::optional<float> f32() {
    auto v = u32();
    if (!v) return std::nullopt;
    return std::bit_cast<float>(*v);
  }
  // The bytes up to (not including) the next NUL; the NUL is consumed.
  std::optional<std::span<const std::uint8_t>> cstring() {
    auto rest_span = rest();
    const void* nul = std::memchr(rest_span.data(), 0, rest_span.size());
    if (!nul) return std::nullopt;
    std::size_t len =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest_span.data());
    pos_ += len + 1;
    return rest_span.first(len);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace qlm_core::a2s

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace model::server {

// A server's recent pings and player counts, oldest first, each at most kHistory long, in
// one heap block of 152 bytes when full: a 100,000-row list holds one per row, and two
// vectors of doubles cost every row twice that. Pings are kept as floats, which hold a
// millisecond figure to well under a microsecond (the views show whole milliseconds).
// Empty histories allocate nothing.
class Histories {
 public:
  static constexpr std::size_t kHistory = 30;

  Histories() = default;
  Histories(const Histories& other);
  Histories(Histories&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Histories& operator=(const Histories& other);
  Histories& operator=(Histories&& other) noexcept;
  ~Histories();

  std::span<const float> pings() const;
  std::span<const std::uint8_t> player_counts() const;

  // Appends a value, dropping the oldest once there are kHistory.
  void push_ping(double ms);
  void push_player_count(std::uint8_t count);
  // Room for n values of each history without growing again (at most kHistory).
  void reserve(std::size_t n);

  bool operator==(const Histories& other) const;

 private:
  // The block: this header, `capacity` counts, then (4-byte aligned) `capacity` pings.
  struct Header {
    std::uint16_t pings : 5 = 0;
    std::uint16_t counts : 5 = 0;
    std::uint16_t capacity : 5 = 0;
  };
  static_assert(kHistory < 32, "sizes are 5-bit fields");

  static std::size_t pings_offset(std::size_t capacity) {
    return (sizeof(Header) + capacity + alignof(float) - 1) / alignof(float) * alignof(float);
  }
  static std::byte* allocate(std::size_t capacity);
  Header& header() const { return *reinterpret_cast<Header*>(block_); }
  std::uint8_t* counts() const { return reinterpret_cast<std::uint8_t*>(block_ + sizeof(Header)); }
  float* ping_values() const {
    return reinterpret_cast<float*>(block_ + pings_offset(header().capacity));
  }
  // Makes room for one more value in a history that holds `size`.
  void grow_for(std::size_t size);

  std::byte* block_ = nullptr;
};

}  // namespace model::server

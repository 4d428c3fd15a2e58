#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace model::server {

// A server's recent pings and player counts, oldest first, each at most kHistory long, in
// one heap block: a 100,000-row list holds one per row, and two vectors would cost every
// row a second allocation and two more headers. Empty histories allocate nothing.
class Histories {
 public:
  static constexpr std::size_t kHistory = 30;

  Histories() = default;
  Histories(const Histories& other);
  Histories(Histories&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Histories& operator=(const Histories& other);
  Histories& operator=(Histories&& other) noexcept;
  ~Histories();

  std::span<const double> pings() const;
  std::span<const std::uint8_t> player_counts() const;

  // Appends a value, dropping the oldest once there are kHistory.
  void push_ping(double ms);
  void push_player_count(std::uint8_t count);
  // Room for n values of each history without growing again (at most kHistory).
  void reserve(std::size_t n);

  bool operator==(const Histories& other) const;

 private:
  // The header; capacity doubles and then as many bytes follow it.
  struct alignas(double) Block {
    std::uint8_t pings = 0;
    std::uint8_t counts = 0;
    std::uint8_t capacity = 0;
  };
  static Block* allocate(std::size_t capacity);
  static double* pings_of(Block* b) { return reinterpret_cast<double*>(b + 1); }
  static std::uint8_t* counts_of(Block* b) {
    return reinterpret_cast<std::uint8_t*>(pings_of(b) + b->capacity);
  }
  // Makes room for one more value in a history that holds `size`.
  void grow_for(std::size_t size);

  Block* block_ = nullptr;
};

}  // namespace model::server

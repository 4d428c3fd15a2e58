/*
 * Stores two bounded series in one allocation, with their lengths and shared capacity in a small
 * header at its start. A push first makes sure there is a block with room, then writes the value
 * and stores the new length. Where the pings begin depends on the capacity, so growth copies each
 * series separately into a new block.
 */
#include "model/server/histories.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace model::server {

namespace {

// The first growth leaves room for a few rounds; later ones double up to kHistory.
constexpr std::size_t kFirstCapacity = 4;

// A full array shifts down by one, dropping the oldest, so values stay in order without a ring
// index. Returns the new length.
template <typename T>
std::uint16_t push_capped(T* values, std::size_t size, T value) {
  if (size >= Histories::kHistory) {
    std::memmove(values, values + 1, (Histories::kHistory - 1) * sizeof(T));
    size = Histories::kHistory - 1;
  }
  values[size] = value;
  return static_cast<std::uint16_t>(size + 1);
}

}  // namespace

// Capacity 4 takes 2 header bytes and 4 counts, padded to 8, then 16 bytes of pings: 24 in all.
// The values start uninitialised; the zero lengths keep them from being read.
std::byte* Histories::allocate(std::size_t capacity) {
  auto* block =
      static_cast<std::byte*>(::operator new(pings_offset(capacity) + capacity * sizeof(float)));
  auto* h = new (block) Header;
  h->capacity = static_cast<std::uint16_t>(capacity) & 31u;
  return block;
}

Histories::Histories(const Histories& other) {
  if (!other.block_) return;
  const Header& from = other.header();
  // Sized to the longer series, so a copy drops spare capacity.
  block_ = allocate(std::max(from.pings, from.counts));
  header().pings = from.pings;
  header().counts = from.counts;
  std::copy_n(other.ping_values(), from.pings, ping_values());
  std::copy_n(other.counts(), from.counts, counts());
}

Histories& Histories::operator=(const Histories& other) {
  if (this != &other) *this = Histories(other);
  return *this;
}

Histories& Histories::operator=(Histories&& other) noexcept {
  if (this != &other) {
    ::operator delete(block_);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

Histories::~Histories() {
  ::operator delete(block_);
}

// The span points into the block: a push, reserve or assignment may free it.
std::span<const float> Histories::pings() const {
  if (!block_) return {};
  return {ping_values(), header().pings};
}

std::span<const std::uint8_t> Histories::player_counts() const {
  if (!block_) return {};
  return {counts(), header().counts};
}

// The old block is released only by the final move, so a failed allocation leaves this object
// unchanged.
void Histories::reserve(std::size_t n) {
  n = std::min(n, kHistory);
  if (block_ && header().capacity >= n) return;
  Histories next;
  next.block_ = allocate(n);
  if (block_) {
    next.header().pings = header().pings;
    next.header().counts = header().counts;
    std::copy_n(ping_values(), header().pings, next.ping_values());
    std::copy_n(counts(), header().counts, next.counts());
  }
  *this = std::move(next);
}

// Capacity goes 4, 8, 16, then 30, as reserve caps the doubled 32. At 30 nothing grows and
// push_capped starts dropping values.
void Histories::grow_for(std::size_t size) {
  const std::size_t capacity = block_ ? header().capacity : 0;
  if (size < capacity || capacity >= kHistory) return;
  reserve(std::max(kFirstCapacity, 2 * capacity));
}

void Histories::push_ping(double ms) {
  // Must run before header() is used, since an empty object has no block.
  grow_for(block_ ? header().pings : 0);
  header().pings = push_capped(ping_values(), header().pings, static_cast<float>(ms)) & 31u;
}

void Histories::push_player_count(std::uint8_t count) {
  grow_for(block_ ? header().counts : 0);
  header().counts = push_capped(counts(), header().counts, count) & 31u;
}

bool Histories::operator==(const Histories& other) const {
  return std::ranges::equal(pings(), other.pings()) &&
         std::ranges::equal(player_counts(), other.player_counts());
}

}  // namespace model::server

#include "model/server/histories.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace model::server {

namespace {

// The first growth leaves room for a few rounds; later ones double up to kHistory.
constexpr std::size_t kFirstCapacity = 4;

template <typename T>
void push_capped(T* values, std::uint8_t& size, T value) {
  if (size >= Histories::kHistory) {
    std::memmove(values, values + 1, (Histories::kHistory - 1) * sizeof(T));
    size = Histories::kHistory - 1;
  }
  values[size++] = value;
}

}  // namespace

Histories::Block* Histories::allocate(std::size_t capacity) {
  void* memory = ::operator new(sizeof(Block) + capacity * (sizeof(double) + 1));
  Block* block = new (memory) Block;
  block->capacity = static_cast<std::uint8_t>(capacity);
  return block;
}

Histories::Histories(const Histories& other) {
  if (!other.block_) return;
  block_ = allocate(std::max<std::size_t>(other.block_->pings, other.block_->counts));
  block_->pings = other.block_->pings;
  block_->counts = other.block_->counts;
  std::copy_n(pings_of(other.block_), block_->pings, pings_of(block_));
  std::copy_n(counts_of(other.block_), block_->counts, counts_of(block_));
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

std::span<const double> Histories::pings() const {
  if (!block_) return {};
  return {pings_of(block_), block_->pings};
}

std::span<const std::uint8_t> Histories::player_counts() const {
  if (!block_) return {};
  return {counts_of(block_), block_->counts};
}

void Histories::reserve(std::size_t n) {
  n = std::min(n, kHistory);
  if (block_ && block_->capacity >= n) return;
  Block* next = allocate(n);
  if (block_) {
    next->pings = block_->pings;
    next->counts = block_->counts;
    std::copy_n(pings_of(block_), block_->pings, pings_of(next));
    std::copy_n(counts_of(block_), block_->counts, counts_of(next));
    ::operator delete(block_);
  }
  block_ = next;
}

void Histories::grow_for(std::size_t size) {
  const std::size_t capacity = block_ ? block_->capacity : 0;
  if (size < capacity || capacity >= kHistory) return;
  reserve(std::max(kFirstCapacity, 2 * capacity));
}

void Histories::push_ping(double ms) {
  grow_for(block_ ? block_->pings : 0);
  push_capped(pings_of(block_), block_->pings, ms);
}

void Histories::push_player_count(std::uint8_t count) {
  grow_for(block_ ? block_->counts : 0);
  push_capped(counts_of(block_), block_->counts, count);
}

bool Histories::operator==(const Histories& other) const {
  return std::ranges::equal(pings(), other.pings()) &&
         std::ranges::equal(player_counts(), other.player_counts());
}

}  // namespace model::server

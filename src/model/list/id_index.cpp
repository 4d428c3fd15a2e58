/*
 * Finds an entry's position from its id with a hash table and linear probing. A rebuild fills the
 * table and a lookup walks the same probe order until it meets the id or an empty slot, so both
 * must be given the same list.
 */
#include "model/list/id_index.h"

#include <bit>
#include <functional>

namespace model::list {

std::uint32_t IdIndex::hash_of(std::string_view id) {
  auto h = static_cast<std::uint64_t>(std::hash<std::string_view>{}(id));
  // Folds the upper half into the lower, whose low bits pick the slot.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void IdIndex::rebuild(const std::vector<server::Entry>& entries) {
  // At most half full, so probe runs stay short.
  std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, entries.size() * 2));
  // The capacity is a power of two, so masking works as a remainder: 20 entries ask for 40 slots,
  // get 64, and the mask is 63.
  slots_.assign(capacity, Slot{});
  size_ = 0;
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& id = entries[i].id;
    std::uint32_t hash = hash_of(id);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.position == 0) {
        slot = Slot{static_cast<std::uint32_t>(i + 1), hash};
        ++size_;
        break;
      }
      if (slot.hash == hash && entries[slot.position - 1].id == id) {
        // A repeated id reuses its slot and leaves size_ alone, so the size counts distinct ids.
        slot.position = static_cast<std::uint32_t>(i + 1);
        break;
      }
    }
  }
}

std::optional<std::size_t> IdIndex::find(const std::vector<server::Entry>& entries,
                                         std::string_view id) const {
  // Before the first rebuild there are no slots, and the mask below would wrap around.
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  std::uint32_t hash = hash_of(id);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.position == 0) return std::nullopt;
    std::size_t position = slot.position - 1;
    // The range check keeps a list that has shrunk since the rebuild from being read past its end.
    if (slot.hash == hash && position < entries.size() && entries[position].id == id) {
      return position;
    }
  }
}

}  // namespace model::list

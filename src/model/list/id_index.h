#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/server/entry.h"

namespace model::list {

// Row id → entry position, as an open-addressing table of positions. It stores no text:
// lookups compare against the entries' own ids, so it must be rebuilt whenever entries move.
class IdIndex {
 public:
  // Maps every entry's id to its position; where ids repeat, the later position wins.
  void rebuild(const std::vector<server::Entry>& entries);

  std::optional<std::size_t> find(const std::vector<server::Entry>& entries,
                                  std::string_view id) const;

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint32_t position = 0;  // position + 1; 0 is an empty slot
    std::uint32_t hash = 0;
  };

  static std::uint32_t hash_of(std::string_view id);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace model::list

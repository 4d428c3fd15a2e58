#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/query/querier.h"

namespace services::query {

// A round's targets with their texts back to back in one buffer. A round over 100,000 rows
// would otherwise hold two small strings per target while it runs; a row id that ends in
// its address (as every list's does) stores the address only once.
class Targets {
 public:
  Targets() = default;
  // Implicit, so callers can hand over a list built one target at a time; it is freed here.
  Targets(std::vector<Target> targets);

  void reserve(std::size_t count, std::size_t text_bytes);
  void add(std::string_view row_id, std::string_view address, qlm_core::a2s::Engine engine);

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view row_id(std::size_t i) const {
    return text(items_[i].id_begin, items_[i].id_end);
  }
  std::string_view address(std::size_t i) const {
    return text(items_[i].address_begin, items_[i].address_end);
  }
  qlm_core::a2s::Engine engine(std::size_t i) const { return items_[i].engine; }
  // Target i as a record of its own.
  Target at(std::size_t i) const;

 private:
  struct Item {
    std::uint32_t id_begin = 0, id_end = 0;
    std::uint32_t address_begin = 0, address_end = 0;
    qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;
  };
  std::string_view text(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(text_).substr(begin, end - begin);
  }

  std::string text_;
  std::vector<Item> items_;
};

}  // namespace services::query

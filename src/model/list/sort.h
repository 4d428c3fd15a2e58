#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/list/row.h"

namespace model::list {

// The sort column; its text is how the favourites file stores it.
class SortKey {
 public:
  enum Value : std::uint8_t {
    Index = 0,
    Name = 1,
    Map = 2,
    Players = 3,
    Ping = 4,
    Group = 5,
    Master = 6,
  };

  constexpr SortKey(Value value = Index) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exactly one of "index", "name", "map", "players", "ping", "group", "master".
  static std::optional<SortKey> parse(std::string_view text);
  std::string_view text() const;

 private:
  Value value_;
};

// Whether entry index a goes before entry index b. The order is total.
bool sort_order(SortKey key, bool descending, const std::vector<Row>& rows, std::size_t a,
                std::size_t b);

// Sorts entry indices by sort_order, reading compact keys instead of whole rows.
void sort_indices(std::vector<std::size_t>& indices, SortKey key, bool descending,
                  const std::vector<Row>& rows);

}  // namespace model::list

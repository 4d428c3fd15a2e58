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

// One row's sort key, packed so a sort reads a small contiguous array. Its order
// (SortItemLess) is sort_order's.
struct SortItem {
  std::uint64_t k1 = 0;   // numeric key, text prefix or presence flag
  std::uint64_t k2 = 0;   // max players or more text
  std::uint64_t k3 = 0;   // more text
  std::uint64_t tie = 0;  // the ping, the players tie-break in either direction
  std::string_view text;  // the row's own text; a keeper of items past the row's life copies it
  std::uint32_t index = 0;
  std::uint8_t unanswered = 0;  // sorts last in both directions
};

// The item of the row at entry index `index`.
SortItem sort_item(SortKey key, bool descending, const Row& row, std::size_t index);

struct SortItemLess {
  bool descending = false;
  bool by_text = false;
  static SortItemLess of(SortKey key, bool descending);
  bool operator()(const SortItem& a, const SortItem& b) const;
};

// Sorts entry indices by sort_order, reading compact keys instead of whole rows.
void sort_indices(std::vector<std::size_t>& indices, SortKey key, bool descending,
                  const std::vector<Row>& rows);

}  // namespace model::list

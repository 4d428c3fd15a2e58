#pragma once

#include <cstdint>
#include <string_view>

namespace kit::table {

// The width of one column: exactly `px` wide, or the one flexible column that takes what
// the row leaves.
struct ColumnWidth {
  enum class Kind : std::uint8_t { Fixed, Flex };
  Kind kind = Kind::Flex;
  float px = 0;

  static constexpr ColumnWidth Fixed(float px) { return {Kind::Fixed, px}; }
  static constexpr ColumnWidth Flex() { return {Kind::Flex, 0}; }
  constexpr bool is_fixed() const { return kind == Kind::Fixed; }
  constexpr bool is_flex() const { return kind == Kind::Flex; }
  constexpr bool operator==(const ColumnWidth&) const = default;
};

// How a cell justifies its content: start, centre, end.
enum class ColumnKind : std::uint8_t { Text = 0, Icon = 1, Number = 2 };

// A sort key that no column can be sorted by.
inline constexpr std::uint8_t kNoSort = 0xff;

// A static column descriptor.
struct Column {
  ColumnWidth width;
  std::string_view header;  // empty for icon columns
  std::string_view name;    // key of a saved width; subject of labels when the header is empty
  ColumnKind kind = ColumnKind::Text;
  std::uint8_t sort_key = kNoSort;

  constexpr std::string_view subject() const { return header.empty() ? name : header; }
  constexpr bool sortable() const { return sort_key != kNoSort; }
};

}  // namespace kit::table

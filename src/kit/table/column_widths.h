#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/table/column.h"

namespace kit::table {

// The widths in use of one column table, owned by the table's delegate. Only Fixed entries
// ever change; a width set or restored is whole px and at least the column's minimum.
class ColumnWidths {
 public:
  // A column resize in progress, recorded by a press on a resize handle. Kept after the drag
  // ends; moves reach it only while a drag runs.
  struct Drag {
    bool active = false;
    std::size_t column = 0;
    float start_x = 0;
    float start_width = 0;
  };

  ColumnWidths() = default;
  explicit ColumnWidths(std::span<const Column> columns);

  // Where the resize handle of column i sits in the header row: measured from the left edge,
  // or from the right edge for columns right of the flexible one.
  std::pair<bool, float> handle_offset(std::size_t column) const;

  // Gives a Fixed column a new width, kept so the flexible column keeps its minimum within a
  // row `total` px wide, then raised to the column's minimum and rounded. True when changed.
  bool set(std::size_t column, float width, float total);

  // Fixed widths that differ from their defaults, by column name.
  std::map<std::string, float> changed() const;

  // Defaults, then the saved widths of known Fixed columns (raised to the minimum, rounded).
  void restore(const std::map<std::string, float>& saved);

  // Back to the defaults; true when any width differed.
  bool reset();

  // Records a press on the handle of `column` at window x.
  void start_drag(std::size_t column, float x);

  std::size_t size() const { return current.size(); }
  // Index of the first flexible column, or size() when there is none.
  std::size_t flex_index() const;

  Drag drag;
  std::vector<ColumnWidth> current;
  std::vector<ColumnWidth> defaults;
  std::vector<float> minimums;  // a delegate may raise entries after creation
  std::vector<std::string_view> names;
};

}  // namespace kit::table

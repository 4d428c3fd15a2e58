#pragma once

#include <QRectF>
#include <cstddef>
#include <vector>

#include "kit/style/table.h"
#include "kit/table/column_widths.h"

namespace kit::table {

// Horizontal extent of one cell inside a row.
struct Span {
  float x = 0;
  float width = 0;
};

// The first `count` cells of a row `total` px wide laid out from `widths` (a missing entry is
// flexible): padding at both ends, a gap between cells, Fixed cells exactly their width and
// the flexible one whatever is left (never below 0).
std::vector<Span> cell_spans(const std::vector<ColumnWidth>& widths, std::size_t count, float total,
                             const style::TableStyle& style = style::kTable);

// The same for the widths in use, kept to the columns' minimums: when the flexible column
// would get less than its minimum, the Fixed columns give way, each in proportion to what it
// has above its own minimum, until the flexible one has its minimum or none has more to give.
// The minimum wins when even that is too little: the row then runs past the right edge.
std::vector<Span> cell_spans(const ColumnWidths& widths, std::size_t count, float total,
                             const style::TableStyle& style = style::kTable);

// The resize handle of a Fixed column inside a header `total` px wide, or an empty rect.
QRectF handle_rect(const ColumnWidths& widths, std::size_t column, float total, float height,
                   const style::TableStyle& style = style::kTable);

// Rows per page for a viewport `h` px high: at least 1, whatever h is.
std::size_t page_rows(float h, const style::TableStyle& style = style::kTable);

}  // namespace kit::table

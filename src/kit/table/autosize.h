#pragma once

#include <QString>
#include <cstddef>
#include <functional>

#include "kit/table/table_delegate.h"

namespace kit::table {

// Width of `text` at `font_px` and `weight` in the kit's sans family.
float measure_text(const QString& text, float font_px, int weight);

// Rows whose texts an autosize measures: all of them up to 2000 rows, else the visible ones.
struct RowRange {
  std::size_t first = 0;
  std::size_t end = 0;
};
RowRange autosize_rows(std::size_t row_count, float offset_y, float viewport_height,
                       const style::TableStyle& style = style::kTable);

// The width that fits column `column`: the widest cell text or its header label with a sort
// mark, plus padding. A column with no text at all gets its default width (6 px when flexible).
using Measure = std::function<float(const QString&, float font_px, int weight)>;
float autosize_width(const TableDelegate& delegate, std::size_t column, RowRange rows,
                     const Measure& measure = measure_text,
                     const style::TableStyle& style = style::kTable);

}  // namespace kit::table

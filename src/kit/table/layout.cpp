#include "kit/table/layout.h"

#include <cmath>

namespace kit::table {

std::vector<Span> cell_spans(const std::vector<ColumnWidth>& widths, std::size_t count, float total,
                             const style::TableStyle& style) {
  std::vector<Span> spans(count);
  if (count == 0) return spans;
  float fixed = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (j < widths.size() && widths[j].is_fixed()) fixed += widths[j].px;
  }
  const float rest =
      total - style.padding_left - style.padding_right - style.gap * float(count - 1) - fixed;
  float x = style.padding_left;
  for (std::size_t j = 0; j < count; ++j) {
    const bool is_fixed = j < widths.size() && widths[j].is_fixed();
    const float w = is_fixed ? widths[j].px : std::max(0.0f, rest);
    spans[j] = Span{x, w};
    x += w + style.gap;
  }
  return spans;
}

QRectF handle_rect(const ColumnWidths& widths, std::size_t column, float total, float height,
                   const style::TableStyle& style) {
  if (column >= widths.size() || !widths.current[column].is_fixed()) return {};
  const auto [from_left, offset] = widths.handle_offset(column);
  const float x = from_left ? offset : total - offset - style.handle_width;
  return QRectF(x, 0, style.handle_width, height);
}

std::size_t page_rows(float h, const style::TableStyle& style) {
  const float rows = std::floor(h / style.row_height);
  // Negative and NaN saturate to 0, which counts as one row.
  if (!(rows >= 1)) return 1;
  if (rows >= 1e9f) return 1000000000;
  return std::size_t(rows);
}

}  // namespace kit::table

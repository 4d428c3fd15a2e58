#include "kit/table/layout.h"

#include <algorithm>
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

std::vector<Span> cell_spans(const ColumnWidths& widths, std::size_t count, float total,
                             const style::TableStyle& style) {
  const std::size_t n = std::min(count, widths.size());
  const std::size_t f = widths.flex_index();
  auto minimum = [&](std::size_t j) { return j < widths.minimums.size() ? widths.minimums[j] : 0; };
  if (f >= n) return cell_spans(widths.current, count, total, style);
  float fixed = 0;
  float slack = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!widths.current[j].is_fixed()) continue;
    fixed += widths.current[j].px;
    slack += std::max(0.0f, widths.current[j].px - minimum(j));
  }
  const float rest =
      total - style.padding_left - style.padding_right - style.gap * float(count - 1) - fixed;
  const float want = minimum(f);
  if (!(rest < want)) return cell_spans(widths.current, count, total, style);
  std::vector<ColumnWidth> shown = widths.current;
  if (slack > 0) {
    // Whole px from each Fixed column; what rounding leaves over comes from the first ones
    // that still have some to give.
    const float take = std::min(std::ceil(want - rest), slack);
    float given = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!shown[j].is_fixed()) continue;
      const float part = std::floor(std::max(0.0f, shown[j].px - minimum(j)) * take / slack);
      shown[j].px -= part;
      given += part;
    }
    for (std::size_t j = 0; j < n && given < take; ++j) {
      if (shown[j].is_fixed() && shown[j].px - 1 >= minimum(j)) {
        shown[j].px -= 1;
        given += 1;
      }
    }
  }
  auto spans = cell_spans(shown, count, total, style);
  // The flexible column keeps its minimum even when nothing is left to give.
  if (spans[f].width < want) {
    const float grow = want - spans[f].width;
    spans[f].width = want;
    for (std::size_t j = f + 1; j < spans.size(); ++j) spans[j].x += grow;
  }
  return spans;
}

QRectF handle_rect(const ColumnWidths& widths, std::size_t column, float total, float height,
                   const style::TableStyle& style) {
  if (column >= widths.size() || !widths.current[column].is_fixed()) return {};
  const auto spans = cell_spans(widths, widths.size(), total, style);
  // Centred in the gap beside the column: on its right, or on its left for a column right of
  // the flexible one.
  const std::size_t f = widths.flex_index();
  const Span& s = spans[column];
  const float gap_x = f < widths.size() && column > f ? s.x - style.gap : s.x + s.width;
  return QRectF(gap_x + style.gap / 2 - style.handle_width / 2, 0, style.handle_width, height);
}

std::size_t page_rows(float h, const style::TableStyle& style) {
  const float rows = std::floor(h / style.row_height);
  // Negative and NaN saturate to 0, which counts as one row.
  if (!(rows >= 1)) return 1;
  if (rows >= 1e9f) return 1000000000;
  return std::size_t(rows);
}

}  // namespace kit::table

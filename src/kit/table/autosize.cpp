/*
 * Works out how wide a table column must be to fit its texts. autosize_rows picks the rows worth
 * measuring, and autosize_width takes the widest cell or header among them through a Measure
 * callback, for which measure_text is the version based on Qt font metrics.
 */
#include "kit/table/autosize.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace kit::table {

namespace {
// Longer tables measure just the rows in view, so their result depends on the scroll position.
constexpr std::size_t kMeasureAllUpTo = 2000;
constexpr int kCellWeight = 400;
}  // namespace

float measure_text(const QString& text, float font_px, int weight) {
  QFont font(style::palette::kSans);
  // Rounded to whole pixels as Font::qfont() does, so 12.5 measures as 13; the minimum of 1 is
  // there because Qt rejects a pixel size of zero.
  font.setPixelSize(std::max(1, int(std::lround(font_px))));
  font.setWeight(QFont::Weight(weight));
  return float(QFontMetricsF(font).horizontalAdvance(text));
}

RowRange autosize_rows(std::size_t row_count, float offset_y, float viewport_height,
                       const style::TableStyle& style) {
  if (row_count <= kMeasureAllUpTo) return {0, row_count};
  // offset_y goes negative as the table scrolls down: -220 with 22 px rows gives first row 10.
  float first_f = std::floor(-offset_y / style.row_height);
  // Written as a negated test so that NaN, for which every comparison is false, also becomes 0.
  if (!(first_f >= 0)) first_f = 0;
  float visible = std::ceil(viewport_height / style.row_height);
  if (!(visible >= 0)) visible = 0;
  // The cap comes before the cast, since converting an out-of-range float to an integer is
  // undefined.
  const std::size_t first = std::min(row_count, std::size_t(std::min(first_f, 1e12f)));
  // One extra row covers a partly scrolled top row: 100 px of 22 px rows is 5 visible, so from row
  // 10 the end is 16, exclusive.
  const std::size_t end = std::min(row_count, first + std::size_t(std::min(visible, 1e9f)) + 1);
  return {first, end};
}

float autosize_width(const TableDelegate& delegate, std::size_t column, RowRange rows,
                     const Measure& measure, const style::TableStyle& style) {
  const auto cols = delegate.columns();
  if (column >= cols.size()) return 0;
  bool any_text = false;
  float widest = 0;
  for (std::size_t r = rows.first; r < rows.end; ++r) {
    auto text = delegate.cell_text(r, column);
    // Cells without text don't count; if no cell has any, the header alone sets the width.
    if (!text) continue;
    any_text = true;
    widest = std::max(widest, measure(text->text, text->font_px, kCellWeight));
  }
  const Column& c = cols[column];
  float header = 0;
  if (!c.header.empty()) {
    // The sort arrow is measured even on an unsorted column, so sorting later doesn't cut the
    // label.
    const QString label =
        QString::fromUtf8(c.header.data(), qsizetype(c.header.size())) + QStringLiteral(" \u25BE");
    header = measure(label, style.header_font.px, style.header_font.weight);
  }
  // With nothing to measure, a fixed column keeps its width and another kind shrinks to the
  // padding.
  if (!any_text && c.header.empty()) {
    return c.width.is_fixed() ? c.width.px : style.autosize_padding;
  }
  // Cells at 80 and a header at 95 give 101 with the default padding of 6.
  return std::max(widest, header) + style.autosize_padding;
}

}  // namespace kit::table

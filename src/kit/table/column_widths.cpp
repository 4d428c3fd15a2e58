/*
 * Holds a table's current column widths beside their defaults, minimums and names, in vectors that
 * share one index per column. The constructor fills them together; set(), restore() and reset()
 * then rewrite the current widths, while changed() gives the differences in the form restore()
 * takes back. A drag keeps the width at the press, so a resize can be worked out from its start.
 */
#include "kit/table/column_widths.h"

#include <cmath>
#include <limits>

#include "kit/style/table.h"

namespace kit::table {

namespace {

const style::TableStyle& S = style::kTable;

float fixed_px(const ColumnWidth& w) {
  return w.is_fixed() ? w.px : 0.0f;
}

// The minimum a Flex column keeps when nothing else is said.
constexpr float kFlexMinimum = 80;
// Fixed columns keep at least this much, or their own width when narrower.
constexpr float kFixedMinimum = 24;

}  // namespace

ColumnWidths::ColumnWidths(std::span<const Column> columns) {
  for (const Column& c : columns) {
    current.push_back(c.width);
    defaults.push_back(c.width);
    // A 16 px column gets a minimum of 16 and a 132 px one a minimum of 24, so no default starts
    // below its own minimum.
    minimums.push_back(c.width.is_fixed() ? std::min(c.width.px, kFixedMinimum) : kFlexMinimum);
    names.push_back(c.name);
  }
}

std::size_t ColumnWidths::flex_index() const {
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (current[i].is_flex()) return i;
  }
  return current.size();
}

std::pair<bool, float> ColumnWidths::handle_offset(std::size_t column) const {
  const std::size_t n = current.size();
  const std::size_t f = flex_index();
  const float centre = S.gap / 2 - S.handle_width / 2;
  // The flexible column takes up changes in the row's width, so columns after it keep a constant
  // distance from the right edge and the offset needs no row width.
  if (f < n && column > f) {
    float sum = 0;
    for (std::size_t j = column; j < n; ++j) sum += fixed_px(current[j]);
    return {false, S.padding_right + sum + S.gap * float(n - 1 - column) + centre};
  }
  float sum = 0;
  for (std::size_t j = 0; j <= column && j < n; ++j) sum += fixed_px(current[j]);
  return {true, S.padding_left + sum + S.gap * float(column) + centre};
}

bool ColumnWidths::set(std::size_t column, float width, float total) {
  const std::size_t n = current.size();
  if (column >= n || !current[column].is_fixed()) return false;
  float max = std::numeric_limits<float>::infinity();
  const std::size_t f = flex_index();
  if (f < n) {
    float others = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j != column) others += fixed_px(current[j]);
    }
    max = total - S.padding_left - S.padding_right - S.gap * float(n - 1) - others -
          (f < minimums.size() ? minimums[f] : 0.0f);
    if (std::isnan(max)) return false;  // no usable row width
  }
  // The minimum is applied after the maximum and so wins in a narrow row: a maximum of 10 against
  // a minimum of 24 gives 24.
  float v = std::min(width, max);
  v = std::max(v, column < minimums.size() ? minimums[column] : 0.0f);
  const float r = std::round(v);  // halves away from zero
  // A NaN width passes through min and max unchanged and is refused here, as is an infinite one.
  if (!std::isfinite(r) || r == current[column].px) return false;
  current[column] = ColumnWidth::Fixed(r);
  return true;
}

std::map<std::string, float> ColumnWidths::changed() const {
  std::map<std::string, float> out;
  const std::size_t n = std::min({current.size(), defaults.size(), names.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (current[i].is_fixed() && defaults[i].is_fixed() && current[i].px != defaults[i].px) {
      out.emplace(std::string(names[i]), current[i].px);
    }
  }
  return out;
}

void ColumnWidths::restore(const std::map<std::string, float>& saved) {
  current = defaults;
  for (std::size_t i = 0; i < current.size() && i < names.size(); ++i) {
    if (!defaults[i].is_fixed()) continue;
    auto it = saved.find(std::string(names[i]));
    // A saved value that is not finite leaves the column at its default.
    if (it == saved.end() || !std::isfinite(it->second)) continue;
    const float minimum = i < minimums.size() ? minimums[i] : 0.0f;
    current[i] = ColumnWidth::Fixed(std::round(std::max(it->second, minimum)));
  }
}

bool ColumnWidths::reset() {
  const bool differed = current != defaults;
  current = defaults;
  return differed;
}

void ColumnWidths::start_drag(std::size_t column, float x) {
  const bool valid = column < current.size() && current[column].is_fixed();
  // An invalid column still replaces the previous drag, with an inactive one.
  drag = Drag{valid, column, x, valid ? current[column].px : 0.0f};
}

}  // namespace kit::table

/*
 * Computes where a row's menu opens from the row index, the scroll offset and the viewport bounds.
 */
#include "kit/table/table_state.h"

#include <algorithm>

#include "kit/style/table.h"

namespace kit::table {

QPointF TableState::row_origin(std::size_t row) const {
  const auto& s = style::kTable;
  const QRectF b = scroll->bounds();
  const double top = b.top();
  // The second row_height reaches the row's bottom edge: row 2 at height 30 and offset -40 gives
  // 50 below the top.
  const double y = double(row) * s.row_height + s.row_height + scroll->offset().y() + top;
  return {b.left() + s.menu_x, std::clamp(y, top, top + std::max(0.0, b.height()))};
}

}  // namespace kit::table

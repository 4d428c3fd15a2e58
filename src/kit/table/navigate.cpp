/*
 * Turns a keyboard move into a target row, selects or extends to it through the delegate, then
 * asks the scroll handle to show it.
 */
#include "kit/table/navigate.h"

#include <algorithm>

#include "kit/table/layout.h"

namespace kit::table {

bool navigate(TableDelegate& delegate, Move move, bool extend) {
  const std::size_t n = delegate.row_count();
  if (n == 0) return false;
  // A selection past the end counts as the last row: row 9 of 5 becomes 4.
  const std::size_t s = std::min(delegate.selected_row().value_or(0), n - 1);
  const std::size_t last = n - 1;
  auto& scroll = *delegate.table_state().scroll;
  const std::size_t page = page_rows(float(scroll.bounds().height()));
  std::size_t t = s;
  switch (move) {
    case Move::Prev:
      t = s > 0 ? s - 1 : 0;
      break;
    case Move::Next:
      t = std::min(s + 1, last);
      break;
    case Move::PageUp:
      // Compared before subtracting, because an unsigned difference would wrap.
      t = s > page ? s - page : 0;
      break;
    case Move::PageDown:
      t = std::min(s + std::min(page, n), last);
      break;
    case Move::First:
      t = 0;
      break;
    case Move::Last:
      t = last;
      break;
  }
  if (extend) {
    delegate.extend_selection(t, ExtendMode::Range);
  } else {
    delegate.select_row(t);
  }
  scroll.request_scroll(t);
  return true;
}

}  // namespace kit::table

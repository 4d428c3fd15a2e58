#pragma once

#include <QPointF>
#include <cstddef>
#include <memory>

#include "kit/scrollbar/scroll_handle.h"
#include "ui/focus.h"

namespace kit::table {

// The view state of one table, owned by its delegate (the server table keeps one per source
// list, so each remembers its own scroll position).
struct TableState {
  std::shared_ptr<scrollbar::ScrollHandle> scroll = std::make_shared<scrollbar::ScrollHandle>();
  std::shared_ptr<float> grab = std::make_shared<float>(0.0f);
  ui::FocusHandle focus;

  // Where a keyboard-opened menu of `row` opens, in window coordinates: the bottom edge of
  // the row as scrolled now, kept inside the viewport.
  QPointF row_origin(std::size_t row) const;
};

}  // namespace kit::table

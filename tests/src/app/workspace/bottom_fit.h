#pragma once

// Checks that a bottom panel view shows its controls whole at any window and panel size:
// each keeps the height it asks for, none lies over another, and each can be brought into
// sight by scrolling the panel's body. Also drags the bottom panel to its minimum height.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "app/startup.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/empty_state/empty_state.h"
#include "kit/label/label.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/split/split_pane.h"
#include "kit/style/table.h"
#include "kit/table/table.h"
#include "kit/text_input/text_input_view.h"
#include "panels/console/line_list.h"
#include "panels/console/style.h"
#include "panels/console/widgets.h"
#include "panels/players/status_line.h"

namespace bottom_fit {

// A window size to lay a view out at, optionally with the bottom panel dragged to its minimum.
struct Size {
  const char* name;
  QSize window;
  bool bottom_at_minimum;
};

// The app's own faces, as the program registers them at start.
inline void load_app_fonts() {
  static const bool loaded = !app::register_fonts(app::embedded_fonts()).has_value();
  ASSERT_TRUE(loaded);
}

inline std::string name_of(const QWidget* w) {
  return w->objectName().toStdString() + " " + w->metaObject()->className() + " \"" +
         w->accessibleName().toStdString() + "\"";
}

// Inside an empty state, which scrolls by itself.
inline bool in_empty_state(const QWidget* w, const QWidget* top) {
  for (auto* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
    if (qobject_cast<const kit::empty_state::EmptyState*>(p)) return true;
  }
  return false;
}

// The shown texts, fields, buttons and switches of `view`, and its bars.
inline std::vector<QWidget*> controls(QWidget* view, bool bars) {
  std::vector<QWidget*> out;
  for (auto* w : view->findChildren<QWidget*>()) {
    const bool control = qobject_cast<kit::label::Label*>(w) ||
                         qobject_cast<kit::button::Button*>(w) ||
                         qobject_cast<kit::text_input::TextInputView*>(w) ||
                         qobject_cast<kit::checkbox::Checkbox*>(w) ||
                         qobject_cast<panels::players::StatusLine*>(w) ||
                         (bars && qobject_cast<panels::console::Bar*>(w));
    if (control && w->isVisible() && !in_empty_state(w, view)) out.push_back(w);
  }
  return out;
}

inline std::string text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

inline QRect rect_in(QWidget* w, QWidget* top) {
  return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

// Scrolls the body with its scrollbar until `w` is in sight, whole when it fits.
inline void scroll_to(QScrollArea* body, QWidget* w) {
  const QRect r(w->mapTo(body->widget(), QPoint(0, 0)), w->size());
  QScrollBar* bar = body->verticalScrollBar();
  const int shown = body->viewport()->height();
  if (r.top() < bar->value()) bar->setValue(r.top());
  if (r.bottom() + 1 > bar->value() + shown)
    bar->setValue(std::min(r.top(), r.bottom() + 1 - shown));
}

// Every control of `view` whole, apart from the others, and in sight once the body of the
// bottom panel (when it scrolls) scrolls to it.
inline void expect_whole(QWidget* view, QScrollArea* body) {
  ASSERT_TRUE(view->isVisible()) << name_of(view);
  const auto all = controls(view, true);
  ASSERT_FALSE(all.empty());
  for (QWidget* w : all) {
    EXPECT_GE(w->height(), w->sizeHint().height()) << name_of(w);
    EXPECT_GE(w->width(), std::min(w->sizeHint().width(), w->minimumSizeHint().width()))
        << name_of(w);
    const QRect r = rect_in(w, view);
    EXPECT_TRUE(view->rect().contains(r)) << name_of(w);
    // A bar may be taller than the body at its smallest; what it holds is looked at below.
    if (qobject_cast<panels::console::Bar*>(w)) continue;
    if (body) scroll_to(body, w);
    QApplication::processEvents();
    EXPECT_EQ(text(w->visibleRegion().boundingRect()), text(w->rect())) << name_of(w);
  }
  const auto leaves = controls(view, false);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    for (std::size_t j = i + 1; j < leaves.size(); ++j) {
      QWidget* a = leaves[i];
      QWidget* b = leaves[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      EXPECT_FALSE(rect_in(a, view).intersects(rect_in(b, view)))
          << name_of(a) << " over " << name_of(b);
    }
  }
}

// The part of `w` in sight once the body of the bottom panel (when it scrolls) scrolls to it,
// in w's coordinates.
inline QRect in_sight(QWidget* w, QScrollArea* body) {
  if (body) scroll_to(body, w);
  QApplication::processEvents();
  // Clipped by every parent; unlike visibleRegion, a view's opaque viewport takes nothing.
  QRect r = w->rect();
  QPoint at;
  for (QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
    at += p->pos();
    r &= p->parentWidget()->rect().translated(-at);
  }
  return r;
}

// The body's own scrollbar lies over no part of `view`, so none of the view's scrollbars is
// hidden under it.
inline void expect_clear_of_body_bar(QWidget* view, QWidget* panel) {
  auto* bar = panel->findChild<kit::scrollbar::Scrollbar*>("bottom-scrollbar");
  if (!bar || !bar->isVisible()) return;
  const QRect bar_rect = rect_in(bar, panel);
  EXPECT_FALSE(bar_rect.intersects(rect_in(view, panel)))
      << "bottom-scrollbar " << text(bar_rect) << " over " << name_of(view);
}

// A line view keeps room for three lines, and the newest line, when there is one, lies in
// the part in sight.
inline void expect_lines_in_sight(QWidget* view, QScrollArea* body, QWidget* panel) {
  auto* list = view->findChild<panels::console::LineList*>();
  ASSERT_NE(list, nullptr) << name_of(view);
  ASSERT_TRUE(list->isVisible()) << name_of(view);
  const auto& s = panels::console::kLineList;
  const QRect shown = in_sight(list, body);
  EXPECT_GE(shown.height(), 3 * s.row_height) << name_of(view) << " " << text(shown);
  const auto* source = dynamic_cast<const panels::console::LineSource*>(view);
  ASSERT_NE(source, nullptr);
  ASSERT_GT(source->line_count(), 0u);
  const QRect newest = list->row_rect(source->line_count() - 1)
                           .translated(list->viewport()->geometry().topLeft())
                           .toAlignedRect();
  EXPECT_TRUE(shown.contains(newest))
      << name_of(view) << " newest line " << text(newest) << " outside " << text(shown);
  expect_clear_of_body_bar(view, panel);
}

// A table keeps its header and one whole row in sight.
inline void expect_row_in_sight(kit::table::Table* table, QScrollArea* body, QWidget* panel,
                                QWidget* view) {
  const auto& s = kit::style::kTable;
  const QRect shown = in_sight(table, body);
  EXPECT_GE(shown.height(), s.header_height + s.row_height) << name_of(table) << text(shown);
  const auto [first, end] = table->rows_in_view();
  ASSERT_LT(first, end) << name_of(table);
  const QRect row = table->row_rect(first).toAlignedRect();
  EXPECT_TRUE(shown.contains(row))
      << name_of(table) << " row " << text(row) << " outside " << text(shown);
  expect_clear_of_body_bar(view, panel);
}

// Drags the divider above the bottom panel to the window's bottom edge, as a user would.
inline void drag_bottom_to_minimum(kit::split::SplitPane* split) {
  QWidget* handle = split->handle();
  QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
  const QPointF to = split->mapToGlobal(QPointF(split->width() / 2.0, split->height() + 40));
  QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(to).toPoint());
  QApplication::processEvents();
}

// Lays the window out at `size`, with the bottom panel dragged to its minimum where asked.
inline void lay_out(QWidget* window, kit::split::SplitPane* split, const QWidget* bottom,
                    const Size& size) {
  window->resize(size.window);
  QApplication::processEvents();
  if (!size.bottom_at_minimum) return;
  drag_bottom_to_minimum(split);
  EXPECT_EQ(bottom->height(), 90);
}

}  // namespace bottom_fit

// The wheel over a table moves its rows while they can move in the wheel's direction, up and
// down as sideways; at that end it passes the turn on to what lies behind the table. Over the
// scrollbar's track it moves nothing and goes no further.
#include <QEvent>
#include <QObject>

#include "kit/scrollbar/scroll_handle.h"
#include "kit/scrollbar/scrollbar.h"
#include "support/wheel.h"
#include "table_fixture.h"

namespace {

using test::Servers;

// Counts the wheel turns that reach the window behind the table.
struct WheelCount : QObject {
  int turns = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Wheel) ++turns;
    return false;
  }
};

enum class Y { Top, Bottom };
enum class X { Left, Right };

TEST(TableWheel, MovesWhatCanMoveAndPassesTheRestOn) {
  struct Case {
    const char* name;
    Y y;
    X x;
    QPoint angle;
    Qt::KeyboardModifiers modifiers;
    bool over_track;
    bool rows_move;
    bool sideways_moves;
  };
  const QPoint down(0, -120), up(0, 120), right(-120, 0), left(120, 0);
  const Case cases[] = {
      {"down from the top", Y::Top, X::Left, down, {}, false, true, false},
      {"down at the bottom", Y::Bottom, X::Left, down, {}, false, false, false},
      {"up from the bottom", Y::Bottom, X::Left, up, {}, false, true, false},
      {"up at the top", Y::Top, X::Left, up, {}, false, false, false},
      {"right from the left edge", Y::Top, X::Left, right, {}, false, false, true},
      {"right at the right edge", Y::Top, X::Right, right, {}, false, false, false},
      {"left from the right edge", Y::Top, X::Right, left, {}, false, false, true},
      {"left at the left edge", Y::Top, X::Left, left, {}, false, false, false},
      {"shift and down from the left edge", Y::Top, X::Left, down, Qt::ShiftModifier, false, false,
       true},
      {"shift and down at the right edge", Y::Bottom, X::Right, down, Qt::ShiftModifier, false,
       false, false},
      {"down over the track from the top", Y::Top, X::Left, down, {}, true, false, false},
      {"down over the track at the bottom", Y::Bottom, X::Left, down, {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Narrower than its columns' least widths and shorter than its rows: it scrolls both ways.
    TableHost<Servers> h(260, 220);
    h.delegate.set_rows(40);
    h.show();
    ASSERT_GT(h.table->overflow(), 0);
    auto& scroll = *h.delegate.state.scroll;
    scroll.set_offset(QPointF(0, c.y == Y::Top ? 0 : -1e9));
    h.table->refresh();
    h.table->set_scroll_x(c.x == X::Left ? 0 : h.table->overflow());
    const float y0 = float(scroll.offset().y());
    const float x0 = h.table->scroll_x();
    ASSERT_EQ(y0, c.y == Y::Top ? 0 : -scroll.max_offset());
    WheelCount behind;
    h.window.installEventFilter(&behind);

    QWidget* under =
        c.over_track ? static_cast<QWidget*>(h.table->scrollbar()) : h.table->viewport();
    const QPoint at = under->mapTo(&h.window, under->rect().center());
    ASSERT_EQ(h.window.childAt(at), under);
    const bool taken = test_support::wheel_at(&h.window, at, c.angle, c.modifiers);

    const bool moved = c.rows_move || c.sideways_moves;
    EXPECT_EQ(float(scroll.offset().y()) != y0, c.rows_move);
    EXPECT_EQ(h.table->scroll_x() != x0, c.sideways_moves);
    // What moves the table, or meets its track, stays with it; the rest reaches the window.
    const bool stays = moved || c.over_track;
    EXPECT_EQ(taken, stays);
    EXPECT_EQ(behind.turns, stays ? 0 : 1);
  }
}

}  // namespace

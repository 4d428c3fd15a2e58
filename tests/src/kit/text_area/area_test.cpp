/*
 * Checks the text area through keys, mouse, wheel, clipboard and input method events, then reads
 * back text, selection, scroll and pixels. Text offsets here are bytes, and a line end is one LF
 * byte that counts in them. The tests build on the fixture: make() first, then a text that leaves
 * the caret at its end, then the events under test. Those that look at pixels or at laid out lines
 * repaint beforehand. Rows are 18 px high, with 14 px more for the whole view, which is where the
 * heights and sample points come from.
 */
#include <QAccessible>
#include <QClipboard>
#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>

#include "area_fixture.h"
#include "kit/style/text_area.h"

namespace {

using kit::style::kTextArea;
using kit::text_area::ByteRange;

using Area = AreaTest;

TEST_F(Area, SetTextMakesLineEndsLfAndShowsTheLastLine) {
  make();
  area->set_text("a\r\nb\rc");
  EXPECT_EQ(area->text(), "a\nb\nc");
  EXPECT_EQ(area->caret(), 5u);
  EXPECT_EQ(area->line_count(), 3u);
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
  // Line starts are the byte after each LF, plus 0. In "ab\n\ncd\n" the LFs stand at 2, 3 and 6,
  // which gives 3, 4 and 7; the last one opens an empty line at the very end of the text.
  EXPECT_EQ(kit::text_area::line_starts("ab\n\ncd\n"), (std::vector<std::size_t>{0, 3, 4, 7}));
}

TEST_F(Area, EnterMakesANewLineAndSecondaryEnterSubmits) {
  make();
  QTest::keyClicks(view, "ab");
  drain();
  key(Qt::Key_Return);
  EXPECT_EQ(area->text(), "ab\n");
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
  key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(area->text(), "ab\n");
  EXPECT_EQ(drain(), std::vector<Event>{Event::Submit});
  // Edges change nothing and emit nothing.
  key(Qt::Key_Delete);
  // Select all followed by Left collapses the selection to its start, so the caret is at 0 and
  // Backspace has nothing before it to remove. These moves must emit no event either.
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Left);
  key(Qt::Key_Backspace);
  EXPECT_EQ(area->text(), "ab\n");
  EXPECT_TRUE(drain().empty());
}

// One run of keys over a text. The caret and the expected selection are byte offsets, and a range
// with equal ends stands for a bare caret.
struct MoveCase {
  const char* name;
  std::string text;
  std::size_t caret;
  std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
  ByteRange selection;
};

// Up and Down aim for the column the move began in. The lines of "three" start at 0, 7 and 10:
// from 5, Down stops at 9, the end of "ab", and a second Down returns to column 5, at 15. With
// Shift the column is taken anew after each step, so the second Down goes from column 2 to 12.
TEST_F(Area, LineMovesKeepTheColumn) {
  const auto none = Qt::NoModifier;
  const auto shift = Qt::ShiftModifier;
  const std::string three = "abcdef\nab\nabcdef";
  const std::vector<MoveCase> cases = {
      {"home goes to the line's start", "one\ntwo", 6, {{Qt::Key_Home, none}}, {4, 4}},
      {"end stops before the LF", "one\ntwo", 1, {{Qt::Key_End, none}}, {3, 3}},
      {"up on the first line", "one\ntwo", 2, {{Qt::Key_Up, none}}, {0, 0}},
      {"down on the last line", "one\ntwo", 5, {{Qt::Key_Down, none}}, {7, 7}},
      {"down to a short line", three, 5, {{Qt::Key_Down, none}}, {9, 9}},
      {"column kept across it", three, 5, {{Qt::Key_Down, none}, {Qt::Key_Down, none}}, {15, 15}},
      {"selecting measures afresh",
       three,
       5,
       {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}},
       {5, 12}},
      {"shift-up on the first line", "one\ntwo", 2, {{Qt::Key_Up, shift}}, {0, 2}},
      {"select home and end", "one\ntwo", 5, {{Qt::Key_Home, shift}}, {4, 5}},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.text);
    // Setting the text left the caret at its end, so it is placed by hand before the keys.
    area->move_to(c.caret);
    for (const auto& [k, m] : c.keys) key(k, m);
    EXPECT_EQ(area->selected_range(), c.selection);
  }
}

// The view is as high as its visible rows, held between the two limits given to make(). Two lines
// still take 4 rows, 86 px. Twelve lines stop at 10 rows, 194 px, and the first two scroll away to
// show the caret on the last.
TEST_F(Area, RowsGrowThenScrollToRevealTheCaret) {
  make();
  set("a\nb");
  EXPECT_EQ(area->visible_rows(), 4u);
  EXPECT_EQ(view->height(), 4 * 18 + 14);
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += (i ? "\nline " : "line ") + std::to_string(i);
  set(twelve);
  EXPECT_EQ(area->visible_rows(), 10u);
  EXPECT_EQ(area->scroll(), 2u);
  EXPECT_EQ(view->height(), 10 * 18 + 14);
  // Eleven steps up from the twelfth line reach the first, and the view scrolls back with the
  // caret.
  key(Qt::Key_Up, Qt::NoModifier, 11);
  EXPECT_EQ(area->scroll(), 0u);
  std::string many;
  for (int i = 0; i < 25; ++i) many += "x\n";
  set(many);
  EXPECT_EQ(area->visible_rows(), 10u);
}

TEST_F(Area, EmptyAreaWithMoreMinimumRows) {
  make(8, 14);
  EXPECT_EQ(area->visible_rows(), 8u);
  EXPECT_EQ(view->height(), 8 * 18 + 14);
}

TEST_F(Area, WheelScrollsByWholeLinesOrPassesOn) {
  make();
  // Sends a turn measured in pixels, with no angle, and returns whether it was taken. A wheel
  // event left unaccepted goes on to the parent widget, so an area that cannot move must not
  // swallow it.
  auto wheel = [&](QPoint pixels) {
    const QPointF at(20, 20);
    QWheelEvent e(at, view->mapToGlobal(at), pixels, QPoint(), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &e);
    return e.isAccepted();
  };
  set("a\nb");
  // Two lines fit in four rows, so there is nothing to scroll.
  EXPECT_FALSE(wheel(QPoint(0, -36)));
  // Eleven LFs make twelve empty lines; ten are visible, so the scroll runs from 0 to 2.
  std::string twelve(11, '\n');
  set(twelve);
  ASSERT_EQ(area->scroll(), 2u);
  EXPECT_TRUE(wheel(QPoint(0, 18)));
  EXPECT_EQ(area->scroll(), 1u);
  EXPECT_TRUE(wheel(QPoint(0, 36)));
  EXPECT_EQ(area->scroll(), 0u);
  EXPECT_FALSE(wheel(QPoint(0, 18)));  // at the first line the turn goes on
  EXPECT_FALSE(wheel(QPoint(0, 8)));   // rounds to no line
  EXPECT_TRUE(wheel(QPoint(0, -27)));  // 1.5 lines: two, away from zero
  EXPECT_EQ(area->scroll(), 2u);
  EXPECT_FALSE(wheel(QPoint(0, -18)));  // and at the last
  EXPECT_EQ(area->scroll(), 2u);
  EXPECT_EQ(area->caret(), 11u);  // scrolling leaves the caret
}

TEST_F(Area, PasteAndInputMethodsAndLineEnds) {
  make();
  QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc"));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(area->text(), "a\nb\nc");
  set("");
  QInputMethodEvent commit(QString(), {});
  commit.setCommitString(QStringLiteral("x\r\ny\r"));
  // The committed CRLF becomes one LF and the CR at the end is dropped. Text still being composed
  // keeps its CR, which counts as a byte in the marked range: after the three bytes of "x\ny",
  // "p\rq" takes 3 to 6.
  QCoreApplication::sendEvent(view, &commit);
  EXPECT_EQ(area->text(), "x\ny");
  QInputMethodEvent marked(QStringLiteral("p\rq"), {});
  QCoreApplication::sendEvent(view, &marked);
  EXPECT_EQ(area->text(), "x\nyp\rq");
  EXPECT_EQ(area->marked_range(), (ByteRange{3, 6}));
  // Copy and cut go through the clipboard.
  set("one\ntwo");
  // From the end of "two", Shift-Up keeps column 3 and stops before the LF, so the selection is 3
  // to 7 and the LF is cut along with "two".
  key(Qt::Key_Up, Qt::ShiftModifier);
  key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\ntwo"));
  EXPECT_EQ(area->text(), "one");
}

TEST_F(Area, InvalidRedrawsOnceAndOutranksFocus) {
  make();
  // Setting the flag to the value it already has must not ask for another redraw.
  QSignalSpy redraws(area, &ui::Entity::changed);
  area->set_invalid(true);
  area->set_invalid(true);
  EXPECT_EQ(redraws.count(), 1);
  QImage image = grab();
  // The view has held the focus since make(), so both borders apply here and the invalid one must
  // win. The sample is taken at mid width, away from the corners.
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, 0)), kTextArea.border_invalid);
  area->set_invalid(false);
  image = grab();
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, 0)), kTextArea.border_focused);
  EXPECT_EQ(view->objectName(), QStringLiteral("textarea-Notes"));
  auto* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_TRUE(a11y->state().multiLine);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Notes"));
}

TEST_F(Area, PressesAboveBelowAndLeftOfTheRows) {
  make();
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += (i ? "\nrow" : "row") + std::to_string(i);
  set(twelve);
  key(Qt::Key_Up, Qt::NoModifier, 11);  // scroll 0, rows below hidden
  view->repaint();
  const QRectF b = view->element_bounds();
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(100, 2));
  EXPECT_EQ(area->caret(), 0u);
  // A press below the rows goes to the end of the whole text, not to the end of the last row on
  // screen.
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(100, view->height() - 2));
  EXPECT_EQ(area->caret(), area->text().size());
  view->repaint();
  // Half a row, 9 px, is added to hit the middle of the third row.
  const int row2 = static_cast<int>(b.top() + 2 * 18 + 9);
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, row2));
  EXPECT_EQ(area->caret(), area->last_lines()[2].start);
  // Shift-press extends from there to the far right of the same row.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(230, row2));
  // Rows up to "row9" are four bytes long, so the end of this one is its start plus 4.
  EXPECT_EQ(area->selected_range().end, area->last_lines()[2].start + 4);
}

TEST_F(Area, PlaceholderRowsAreGreyUntilTyping) {
  make();
  QImage image = grab();
  const QRectF b = view->element_bounds();
  // Finds the strongest red value in one row, which for light text on a dark ground tells how
  // bright its glyphs are. It begins 3 px in, so the caret at the left edge does not count.
  auto brightest_in_row = [&](const QImage& img, int row) {
    int best = 0;
    for (int y = static_cast<int>(b.top()) + row * 18;
         y < static_cast<int>(b.top()) + (row + 1) * 18; ++y) {
      for (int x = static_cast<int>(b.left()) + 3; x < static_cast<int>(b.right()); ++x) {
        best = std::max(best, qRed(img.pixel(x, y)));
      }
    }
    return best;
  };
  for (int row : {0, 1}) {
    EXPECT_GT(brightest_in_row(image, row), 0x60) << row;
    EXPECT_LE(brightest_in_row(image, row), kTextArea.placeholder_color.red() + 2) << row;
  }
  QTest::keyClicks(view, "W");
  image = grab();
  // One typed letter hides the whole placeholder: the first row now holds bright text and the
  // second is down to the background.
  EXPECT_GT(brightest_in_row(image, 0), 0xE0);
  EXPECT_LT(brightest_in_row(image, 1), 0x30);
}

TEST_F(Area, SelectionAcrossLinesMarksTheLineEnds) {
  make();
  set("abcd\n\nabcd");
  // Input method offsets count UTF-16 units, the same as bytes for this text. Start 2 and length 6
  // cover "cd", both LFs and "ab", giving 2 to 8.
  QInputMethodEvent select(QString(), {{QInputMethodEvent::Selection, 2, 6, {}}});
  QCoreApplication::sendEvent(view, &select);
  ASSERT_EQ(area->selected_range(), (ByteRange{2, 8}));
  const QImage image = grab();
  const QRectF b = view->element_bounds();
  const auto& lines = area->last_lines();
  const int bg = kit::style::palette::kWindow.red();
  // Works out the expected greys by laying white with the style's alpha first on the window
  // colour, then on that result for the selection.
  const int fill = static_cast<int>(std::lround(bg + (255 - bg) * kTextArea.background.alphaF()));
  const int sel = static_cast<int>(std::lround(fill + (255 - fill) * kTextArea.selection.alphaF()));
  // Reads the top pixel line of a row, above the glyphs, so that text does not disturb the
  // background colour.
  auto at = [&](qreal x, int row) {
    return qRed(image.pixel(static_cast<int>(b.left() + x), static_cast<int>(b.top()) + row * 18));
  };
  const qreal w0 = lines[0].layout->width();
  EXPECT_NEAR(at(w0 + 2, 0), sel, 2);   // the line end mark
  EXPECT_NEAR(at(w0 + 6, 0), fill, 2);  // and no further
  EXPECT_NEAR(at(lines[0].layout->x_of(2) - 2, 0), fill, 2);
  EXPECT_NEAR(at(2, 1), sel, 2);  // the empty line: a 4 px mark
  EXPECT_NEAR(at(6, 1), fill, 2);
  EXPECT_NEAR(at(1, 2), sel, 2);  // the start of line 3
  EXPECT_NEAR(at(lines[2].layout->x_of(2) + 3, 2), fill, 2);
}

}  // namespace

/*
 * Checks editing in the single-line field: steps by grapheme cluster, selection, clipboard,
 * masking, reported events and the mouse. Most of it works by pressing real keys on the focused
 * view and reading the model back, so the key bindings are covered too. Offsets are UTF-8 bytes,
 * while one key step may cross many of them. Event checks rely on drain(), which also clears what
 * came before; a step whose events don't matter must be drained before the next check that counts
 * them.
 */
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>

#include "field_fixture.h"
#include "kit/text_input/platform_input.h"

namespace {

using kit::text_input::ByteRange;

using Editing = FieldTest;

// One key pressed a number of times with the same modifiers.
struct KeyStep {
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  int times;
};

// The expected selection is in bytes. When reversed is true the caret is at the start of the
// selection and the anchor at its end.
struct EditCase {
  const char* name;
  std::string text;  // set first; the caret starts at its end
  std::vector<KeyStep> steps;
  std::string expected;
  ByteRange selection;
  bool reversed;
};

// A step must cross what a reader sees as one character, however many code points it has. The
// accented a is 3 bytes, the family 18 and a single flag 8. Splitting any of them would leave a
// stray mark or half a flag in the text.
TEST_F(Editing, KeysStepByGraphemeClusters) {
  const std::string accent = "a\u0301";                                     // a + combining acute
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // ZWJ sequence
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";     // two flags
  // Flags are pairs of regional indicators, matched up from the start of their run, so the
  // boundary before the last flag depends on how many indicators precede it. These 40 copies of 16
  // bytes make 640, and one Left must land on 632, not between the two halves of a flag at 636.
  std::string many_flags;  // longer than a search window, without a plain character
  for (int i = 0; i < 40; ++i) many_flags += flags;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers cmd = Qt::ControlModifier;
  // The shift cases show the anchor staying put. In "abcd" two Lefts put it at 2, and three
  // Shift-Lefts stop at 0, giving 0 to 2 reversed. Four Shift-Rights then carry the caret past the
  // anchor to 4, giving 2 to 4 the right way round. A plain arrow on a selection moves to its edge
  // and no further.
  const std::vector<EditCase> cases = {
      {"combining mark deleted whole",
       "x" + accent,
       {{Qt::Key_Backspace, none, 1}},
       "x",
       {1, 1},
       false},
      {"ZWJ emoji skipped whole",
       "x" + family,
       {{Qt::Key_Left, none, 1}},
       "x" + family,
       {1, 1},
       false},
      {"flag deleted whole",
       flags,
       {{Qt::Key_Backspace, none, 1}},
       "\U0001F1EB\U0001F1F7",
       {8, 8},
       false},
      {"flags deep in a long text",
       std::string(600, 'a') + flags + flags,
       {{Qt::Key_Backspace, none, 1}},
       std::string(600, 'a') + flags + "\U0001F1EB\U0001F1F7",
       {624, 624},
       false},
      {"a long run of flags", many_flags, {{Qt::Key_Left, none, 1}}, many_flags, {632, 632}, false},
      {"delete before a flag",
       flags,
       {{Qt::Key_Home, none, 1}, {Qt::Key_Delete, none, 1}},
       "\U0001F1E9\U0001F1EA",
       {0, 0},
       false},
      {"shift-left stops at 0",
       "abcd",
       {{Qt::Key_Left, none, 2}, {Qt::Key_Left, shift, 3}},
       "abcd",
       {0, 2},
       true},
      {"shift-right crosses the anchor",
       "abcd",
       {{Qt::Key_Left, none, 2}, {Qt::Key_Left, shift, 3}, {Qt::Key_Right, shift, 4}},
       "abcd",
       {2, 4},
       false},
      {"left collapses to the start",
       "abcd",
       {{Qt::Key_Left, shift, 2}, {Qt::Key_Left, none, 1}},
       "abcd",
       {2, 2},
       false},
      {"right collapses to the end",
       "abcd",
       {{Qt::Key_Home, none, 1}, {Qt::Key_Right, shift, 3}, {Qt::Key_Right, none, 1}},
       "abcd",
       {3, 3},
       false},
      {"select all", "abcd", {{Qt::Key_Home, none, 1}, {Qt::Key_A, cmd, 1}}, "abcd", {0, 4}, false},
      {"secondary-left and -right",
       "abcd",
       {{Qt::Key_Left, cmd, 1}, {Qt::Key_Right, none, 1}},
       "abcd",
       {1, 1},
       false},
      {"shift-home then end",
       "abcd",
       {{Qt::Key_Home, shift, 1}, {Qt::Key_End, none, 1}},
       "abcd",
       {4, 4},
       false},
      {"shift-end from the start",
       "abcd",
       {{Qt::Key_Home, none, 1}, {Qt::Key_End, shift, 1}},
       "abcd",
       {0, 4},
       false},
      {"backspace deletes the selection",
       "abcd",
       {{Qt::Key_Left, shift, 2}, {Qt::Key_Backspace, none, 1}},
       "ab",
       {2, 2},
       false},
      {"typing replaces the selection",
       "abcd",
       {{Qt::Key_A, cmd, 1}, {Qt::Key_Z, none, 1}},
       "z",
       {1, 1},
       false},
  };
  make();
  for (const auto& c : cases) {
    // Names the running case in a failure message, since the cases share the same checks.
    SCOPED_TRACE(c.name);
    set(c.text);
    for (const auto& s : c.steps) key(s.key, s.mods, s.times);
    EXPECT_EQ(input->text(), c.expected);
    EXPECT_EQ(input->selected_range(), c.selection);
    EXPECT_EQ(input->selection_reversed(), c.reversed);
  }
}

TEST_F(Editing, EdgesChangeNothingAndEmitNothing) {
  make();
  set("ab");
  key(Qt::Key_Delete);
  key(Qt::Key_Right);
  // The moves to the start count as no change, so nothing may be reported for them either.
  key(Qt::Key_Home);
  key(Qt::Key_Backspace);
  key(Qt::Key_Left);
  EXPECT_EQ(input->text(), "ab");
  EXPECT_TRUE(drain().empty());
  // Shows that keys do reach the field, so the silence before was not for want of input.
  key(Qt::Key_Delete);
  EXPECT_EQ(input->text(), "b");
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
}

TEST_F(Editing, EnterSubmitsAndTypingChanges) {
  make();
  QTest::keyClicks(view, "hi!");
  // Each typed character is reported by itself, not gathered into one event.
  EXPECT_EQ(drain().size(), 3u);
  key(Qt::Key_Return);
  EXPECT_EQ(drain(), std::vector<Event>{Event::Submit});
  EXPECT_EQ(input->text(), "hi!");
  EXPECT_EQ(input->caret(), 3u);
  // Keys with Ctrl held that nothing binds type nothing.
  key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(input->text(), "hi!");
}

TEST_F(Editing, SetTextClearAndInvalidFlag) {
  make();
  set("same");
  key(Qt::Key_Home);
  // Setting the same text again is still reported and still takes the caret from the start to the
  // end.
  input->set_text("same");
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
  EXPECT_EQ(input->caret(), 4u);
  input->clear();
  // Clearing a field that is already empty is reported as well.
  input->clear();
  EXPECT_EQ(drain(), (std::vector<Event>{Event::Changed, Event::Changed}));

  // Text the owner puts in itself is no edit: it redraws and reports nothing.
  {
    key(Qt::Key_Home);
    // Starts after Home, so a redraw asked for by the caret move cannot enter the count.
    QSignalSpy redraws(input, &ui::Entity::changed);
    input->set_text_silently("from code");
    EXPECT_EQ(input->text(), "from code");
    EXPECT_EQ(input->caret(), 9u);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_TRUE(drain().empty());
  }

  QSignalSpy redraws(input, &ui::Entity::changed);
  input->mark_invalid();
  input->mark_invalid();
  EXPECT_EQ(redraws.count(), 1);
  // Emptying the field leaves the invalid mark in place; it takes clear_invalid() to remove it.
  input->clear();
  EXPECT_TRUE(input->invalid());
  input->clear_invalid();
  EXPECT_FALSE(input->invalid());
}

TEST_F(Editing, PasteCleansLineBreaksAndMaskRefusesCopy) {
  make();
  QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\nd"));
  key(Qt::Key_V, Qt::ControlModifier);
  // Each CR and each LF becomes a space of its own, so the CRLF after the a leaves two.
  EXPECT_EQ(input->text(), "a  b c d");
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});

  // Three steps back from the end select "c d", and the cut below then leaves the space before it.
  key(Qt::Key_Left, Qt::ShiftModifier, 3);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("c d"));
  key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(input->text(), "a  b ");
  // Cut without a selection does nothing.
  QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
  key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));

  // No text on the clipboard: paste does nothing.
  QGuiApplication::clipboard()->setMimeData(new QMimeData);
  // Drops the event of the earlier cut, which would otherwise look like one from the paste.
  drain();
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(drain().empty());
}

// Copy and cut must both leave the clipboard alone, and a refused cut must not delete the text
// either. The selection outlives both, so the paste replaces the whole secret.
TEST_F(Editing, MaskedFieldNeverCopiesButPastes) {
  make(/*masked=*/true);
  set("secret");
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("clip"));
  EXPECT_EQ(input->text(), "secret");
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(input->text(), "clip");
}

TEST_F(Editing, CharacterPaletteIsARecordedNoOp) {
  make();
  set("ab");
  // The count may already have been raised by other tests, so it is compared with a reading taken
  // here.
  const int before = kit::text_input::character_palette_requests();
  key(Qt::Key_Space, Qt::ControlModifier | Qt::MetaModifier);
  EXPECT_EQ(kit::text_input::character_palette_requests(), before + 1);
  EXPECT_EQ(input->text(), "ab");
}

TEST_F(Editing, MouseSelectsAndReleaseOutsideEndsTheDrag) {
  make();
  set("hello world");
  const QRectF line = view->element_bounds();
  const int mid_y = static_cast<int>(line.center().y());
  // Above the line: start; below it: end.
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(60, 1));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(60, 1));
  EXPECT_EQ(input->caret(), 0u);
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 23));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 23));
  EXPECT_EQ(input->caret(), 11u);
  // Left of the text: start; drag to the far right selects all.
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, mid_y));
  EXPECT_TRUE(input->is_selecting());
  // Built by hand in order to say that the left button is held while the pointer moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(190, mid_y), view->mapToGlobal(QPointF(190, mid_y)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  EXPECT_EQ(input->selected_range(), (ByteRange{0, 11}));
  // The release comes at a point far outside the view and must still end the drag, or the next
  // move would go on changing the selection.
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_FALSE(input->is_selecting());
  QMouseEvent later(QEvent::MouseMove, QPointF(30, mid_y), view->mapToGlobal(QPointF(30, mid_y)),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &later);
  EXPECT_EQ(input->selected_range(), (ByteRange{0, 11}));
  // Shift-press extends from the anchor.
  key(Qt::Key_Home);
  // Home put both caret and anchor at 0, so the press at the far right selects all 11 bytes.
  QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(190, mid_y));
  EXPECT_EQ(input->selected_range(), (ByteRange{0, 11}));
  // A press between "he" and "llo" lands on the nearest boundary.
  const qreal x = input->last_layout()->x_of(2) + line.left();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(static_cast<int>(x + 0.5), mid_y));
  EXPECT_EQ(input->caret(), 2u);
}

}  // namespace

/*
 * Checks what the platform sees of the field: composition, text queries and accessibility. Input
 * methods count in UTF-16 units while the field keeps UTF-8 bytes, so many cases use characters
 * whose lengths differ between the two. Composed text is part of the field's text at once and is
 * held in a marked range until it is committed or cancelled. Masked fields take the same input but
 * must give none of the text away through any of these routes.
 */
#include <QAccessible>
#include <QInputMethodQueryEvent>

#include "field_fixture.h"
#include "support/a11y_events.h"

namespace {

using kit::text_input::ByteRange;
using kit::text_input::Utf16Range;
using Attr = QInputMethodEvent::Attribute;

using PlatformText = FieldTest;

TEST_F(PlatformText, CompositionMarksUnderlinesAndCommits) {
  make();
  set("ab");
  key(Qt::Key_Left);
  ime("n", {});
  // A new composition replaces the one before it, so "n" does not stay in front of "ni". With the
  // caret at 1 the two letters are marked from 1 to 3.
  ime("ni", {});
  EXPECT_EQ(input->text(), "anib");
  EXPECT_EQ(input->marked_range(), (ByteRange{1, 3}));
  EXPECT_EQ(drain(), (std::vector<Event>{Event::Changed, Event::Changed}));
  // The committed text replaces the composition.
  ime({}, QStringLiteral("你"));
  EXPECT_EQ(input->text(), "a\u4F60b");
  EXPECT_FALSE(input->marked_range());
  // The committed character takes three bytes in UTF-8, so the caret goes from 1 to 4.
  EXPECT_EQ(input->caret(), 4u);
  EXPECT_EQ(drain(), std::vector<Event>{Event::Changed});
}

TEST_F(PlatformText, CommittingTheComposedTextUnmarksWithoutAnEvent) {
  make();
  ime(QStringLiteral("ka"), {});
  drain();
  // The text is the same before and after the commit, so just the mark goes and no change is
  // reported.
  ime({}, QStringLiteral("ka"));
  EXPECT_EQ(input->text(), "ka");
  EXPECT_FALSE(input->marked_range());
  EXPECT_TRUE(drain().empty());
}

TEST_F(PlatformText, CancelledCompositionAndBackspaceRemoveTheComposedText) {
  make();
  set("x");
  ime(QStringLiteral("abc"), {});
  // Neither composed nor committed text is how an input method gives up a composition.
  ime({}, {});
  EXPECT_EQ(input->text(), "x");
  ime(QStringLiteral("abc"), {});
  // Backspace while composing: the composed text goes, not the x.
  key(Qt::Key_Backspace);
  EXPECT_EQ(input->text(), "x");
  EXPECT_FALSE(input->marked_range());
}

TEST_F(PlatformText, CursorInsideTheCompositionIsClampedToIt) {
  make();
  set("q");
  // The cursor counts from the start of the composition, which begins after the one byte of "q": 1
  // gives 2. The 9 below is past its three letters and is held to its end, 4.
  ime(QStringLiteral("abc"), {}, {Attr(QInputMethodEvent::Cursor, 1, 1)});
  EXPECT_EQ(input->selected_range(), (ByteRange{2, 2}));
  ime(QStringLiteral("abc"), {}, {Attr(QInputMethodEvent::Cursor, 9, 1)});
  EXPECT_EQ(input->selected_range(), (ByteRange{4, 4}));
}

TEST_F(PlatformText, Utf16OffsetsAreClampedToCharacters) {
  make();
  set("\U0001F600x");  // a surrogate pair, then x
  struct Case {
    int start;
    std::size_t caret;
  };
  // The first character is two UTF-16 units and four bytes. Unit 1 falls inside the pair and moves
  // on to 4, the same place as unit 2; unit 3 is the end, 5, and 99 is held to it.
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 4}, Case{3, 5}, Case{99, 5}}) {
    ime({}, {}, {Attr(QInputMethodEvent::Selection, c.start, 0)});
    EXPECT_EQ(input->selected_range(), (ByteRange{c.caret, c.caret})) << c.start;
  }
  // A replacement counted from the caret, ending inside the pair, takes the whole pair.
  key(Qt::Key_End);
  // The caret is at unit 3, so -3 starts the range at 0 and a length of 1 ends it in the middle of
  // the pair. Taking half would leave broken text.
  ime({}, QStringLiteral("y"), {}, -3, 1);
  EXPECT_EQ(input->text(), "yx");
}

TEST_F(PlatformText, QueriesAnswerInUtf16AndHideMaskedText) {
  make(/*masked=*/true);
  set("cafe\u0301sole\u0301");  // eight clusters in ten UTF-16 units
  // The length still counts the real text, while the surrounding text below has one bullet for
  // each cluster, so the two differ: 10 and 8.
  EXPECT_EQ(input->text_length(), 10u);
  EXPECT_EQ(view->inputMethodQuery(Qt::ImSurroundingText).toString(), QString(8, QChar(0x2022)));
  Utf16Range adjusted;
  // Units 3 and 4 are the e and its accent. They form one cluster and so one bullet, and the range
  // already lies on cluster edges and comes back as it was.
  EXPECT_EQ(input->text_for_range({3, 5}, &adjusted), "\u2022");
  EXPECT_EQ(adjusted, (Utf16Range{3, 5}));
  EXPECT_TRUE(view->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhHiddenText);
  auto* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::EditableText);
  EXPECT_TRUE(a11y->state().passwordEdit);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Name"));
  // The name may be read out, but the value must stay empty for a masked field.
  EXPECT_TRUE(a11y->text(QAccessible::Value).isEmpty());
}

TEST_F(PlatformText, AccessibleValueAndPlaceholderOfAPlainField) {
  make();
  set("abc");
  auto* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_FALSE(a11y->state().passwordEdit);
  EXPECT_EQ(a11y->text(QAccessible::Value), QStringLiteral("abc"));
  EXPECT_EQ(a11y->text(QAccessible::Description), QStringLiteral("Type a name"));
}

TEST_F(PlatformText, TypedTextIsReadThroughTheTextInterfacesAndEveryChangeIsTold) {
  make();
  // Begins recording before the typing, so that the notices of these keys are caught.
  A11yEvents told;
  QTest::keyClicks(view, QStringLiteral("ab c"));
  drain();
  auto* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  QAccessibleTextInterface* text = a11y->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(a11y->editableTextInterface(), nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("ab c"));
  EXPECT_EQ(text->cursorPosition(), 4);
  // The last notice is looked up, since four keys were typed and the notice for the final one
  // holds the whole text.
  ASSERT_NE(told.last(view, QAccessible::TextUpdated), nullptr);
  EXPECT_EQ(told.last(view, QAccessible::TextUpdated)->text, QStringLiteral("ab c"));
  ASSERT_NE(told.last(view, QAccessible::ValueChanged), nullptr);
  EXPECT_EQ(told.last(view, QAccessible::ValueChanged)->text, QStringLiteral("ab c"));

  // A caret move is told; a selection reads back in the same offsets.
  told.clear();
  key(Qt::Key_Left);
  drain();
  EXPECT_EQ(text->cursorPosition(), 3);
  EXPECT_EQ(told.count(view, QAccessible::TextCaretMoved), 1);
  // A caret move must not be told as a text change, or a screen reader could read the text again.
  EXPECT_EQ(told.count(view, QAccessible::TextUpdated), 0);
  key(Qt::Key_Home, Qt::ShiftModifier);
  int start = -1;
  int end = -1;
  ASSERT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  // The selection was made backwards from 3 to 0, yet it is given with the smaller offset first.
  EXPECT_EQ(std::pair(start, end), std::pair(0, 3));

  // Backspace removes the selection, and that is told too.
  told.clear();
  key(Qt::Key_Backspace);
  drain();
  EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("c"));
  ASSERT_NE(told.last(view, QAccessible::TextUpdated), nullptr);
  EXPECT_EQ(told.last(view, QAccessible::TextUpdated)->text, QStringLiteral("c"));
}

TEST_F(PlatformText, AMaskedFieldPublishesNoTextAndTellsNoChange) {
  make(/*masked=*/true);
  A11yEvents told;
  QTest::keyClicks(view, QStringLiteral("secret"));
  drain();
  // Shows that the keys arrived, so the missing notices below mean silence and not lost input.
  EXPECT_EQ(input->text(), "secret");
  auto* a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->textInterface(), nullptr);
  EXPECT_EQ(a11y->editableTextInterface(), nullptr);
  for (auto type : {QAccessible::TextUpdated, QAccessible::TextInserted, QAccessible::TextRemoved,
                    QAccessible::ValueChanged, QAccessible::TextCaretMoved}) {
    EXPECT_EQ(told.count(view, type), 0) << type;
  }
}

TEST_F(PlatformText, IndexAtPointIncludesTheLeftEdgeNotTheRight) {
  make();
  set("abc");
  const QRectF b = view->element_bounds();
  // Asks for the text index at a point. The query event carries the point in and the answer out
  // under the same key.
  auto index_at = [&](QPointF p) {
    QInputMethodQueryEvent q(Qt::ImCursorPosition);
    q.setValue(Qt::ImCursorPosition, p);
    QCoreApplication::sendEvent(view, &q);
    return q.value(Qt::ImCursorPosition).toInt();
  };
  EXPECT_EQ(index_at(QPointF(b.left(), b.top())), 0);
  // The right edge is already outside and gives -1, while a point past the text but inside the
  // field gives the end of the text.
  EXPECT_EQ(index_at(QPointF(b.right(), b.center().y())), -1);
  EXPECT_EQ(index_at(QPointF(b.left() + 150, b.center().y())), 3);
  // The caret rectangle spans the line at the caret.
  const QRectF caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  // The caret stands after the last letter, so its left edge is the full width of the text.
  EXPECT_DOUBLE_EQ(caret.left(), b.left() + input->last_layout()->width());
  EXPECT_DOUBLE_EQ(caret.height(), b.height());
  // Asked without a point, the same query gives the caret's own position.
  EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

}  // namespace

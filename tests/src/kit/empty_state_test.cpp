/*
 * Builds empty-state blocks in a test window and checks their icon, buttons, text column,
 * scrolling and accessibility. A block works in one of two modes: by default it fills the space it
 * is given and scrolls what does not fit, and after set_inline() it reports a height for a width
 * and has no scroll area. The compact() switch is separate and shrinks icons and buttons. Setters
 * are called after the block is shown, so they must update a live widget.
 */
#include <QAccessible>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "fakes/temp_folder.h"
#include "kit/button/button.h"
#include "kit/empty_state/empty_state.h"
#include "kit/scrollbar/scrollbar.h"
#include "support/icon_bytes.h"
#include "support/kit_fixture.h"

namespace {

using kit::button::Button;
using kit::button::ButtonStyle;
using kit::empty_state::EmptyState;

class EmptyTest : public WindowTest {
 protected:
  // The window is the parent and so owns the block; a test that deletes one early takes it out of
  // the window as well.
  EmptyState* make(QString title = "No servers") {
    auto* e = new EmptyState("list-empty", std::move(title), &window);
    e->setGeometry(0, 0, 600, 400);
    e->show();
    return e;
  }
  // The default height of 40 matches neither height a block gives its buttons (26, or 22 when
  // compact), so a block that left it alone would be noticed.
  static Button* button(const char* id, ButtonStyle look, float height = 40) {
    auto* b = new Button(id);
    b->label(id).style(look).height(height);
    return b;
  }
};

TEST_F(EmptyTest, IconSizesBadgeAndColours) {
  const QByteArray svg = kit::empty_state::bundled_icon("tray");
  ASSERT_FALSE(svg.isEmpty());
  EmptyState* e = make();
  EXPECT_EQ(e->icon_widget(), nullptr);
  EXPECT_TRUE(e->badge_rect().isNull());
  e->svg(svg);
  ASSERT_NE(e->icon_widget(), nullptr);
  EXPECT_EQ(e->icon_widget()->size(), QSize(24, 24));
  EXPECT_EQ(e->badge_rect().size(), QSize(44, 44));
  // The normal colour is checked before error() so that the change is shown to come from that
  // call.
  EXPECT_EQ(e->icon_color(), QColor(0xA1, 0xA1, 0xA1));
  e->error();
  EXPECT_EQ(e->icon_color(), QColor(0xFF, 0x64, 0x67));
  const QImage img = e->grab().toImage();
  // Set the variable to an existing folder to keep the picture for looking at; the test result
  // does not depend on it.
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    img.save(qEnvironmentVariable("QLM_TEST_GRABS") + "/empty.png");
  bool red = false;
  const QRect badge = e->badge_rect();
  for (int x = badge.left(); x <= badge.right(); ++x) {
    for (int y = badge.top(); y <= badge.bottom(); ++y) {
      const QColor c = img.pixelColor(x, y);
      // One clearly red pixel is enough, because the icon's edges blend with the badge. The error
      // colour has red 255 and green 100, well inside these limits.
      red |= c.red() > 200 && c.green() < 130;
    }
  }
  EXPECT_TRUE(red);
  e->compact();
  EXPECT_EQ(e->icon_widget()->size(), QSize(16, 16));
  EXPECT_TRUE(e->badge_rect().isNull());
}

TEST_F(EmptyTest, ImageIconsAreCappedBySideAndPreference) {
  struct Case {
    float preferred;
    bool compact;
    int side;
  };
  // The side is the smaller of the preferred size and a cap of 32, or 24 when compact: 48 is cut
  // to the cap, 20 is kept in both.
  for (const Case c :
       {Case{48, false, 32}, Case{48, true, 24}, Case{20, false, 20}, Case{20, true, 20}}) {
    EmptyState* e = make();
    e->image("missing.png", c.preferred).compact(c.compact);
    EXPECT_EQ(e->icon_widget()->width(), c.side) << c.preferred << " " << c.compact;
    delete e;
  }
}

// An image icon from a file that declares a huge picture in a few bytes is not decoded and
// draws nothing; a plain one is drawn.
TEST_F(EmptyTest, ImageIconsThatDeclareAHugePictureAreNotDrawn) {
  fakes::TempFolder dir;
  const QColor orange(250, 180, 20);
  dir.write("good.jpg", test_support::jpeg_of(orange, 32));
  dir.write("huge.jpg", test_support::claiming(test_support::jpeg_of(orange, 16), 5700, 5700));
  dir.write("huge-progressive.jpg",
            test_support::claiming(test_support::jpeg_of(orange, 16, true), 5700, 5700));
  // Returns the icon's own pixels at a preferred side of 16. The block is deleted before the next
  // one is made, and the image outlives it.
  const auto drawn = [&](const char* name) {
    EmptyState* e = make();
    e->image(QString::fromStdString((dir / name).string()), 16);
    const QImage shot = e->icon_widget()->grab().toImage();
    delete e;
    return shot;
  };
  // This name was never written to the folder, so its shot shows what an icon that draws nothing
  // looks like. The other shots are compared with it.
  const QImage nothing = drawn("missing.jpg");
  const QImage good = drawn("good.jpg");
  EXPECT_NE(good, nothing);
  const QColor centre = good.pixelColor(good.width() / 2, good.height() / 2);
  // JPEG is lossy, so the centre may differ a little from the colour that was encoded.
  EXPECT_NEAR(centre.red(), 250, 8);
  EXPECT_NEAR(centre.green(), 180, 8);
  EXPECT_EQ(drawn("huge.jpg"), nothing);
  EXPECT_EQ(drawn("huge-progressive.jpg"), nothing);
}

TEST_F(EmptyTest, ButtonsTakeTheStateHeightAndPrimaryIsAlwaysPrimary) {
  EmptyState* e = make();
  auto* primary = button("retry", ButtonStyle::Danger);
  auto* secondary = button("settings", ButtonStyle::Ghost);
  // Danger is replaced by Primary on the first button, while the second keeps the style it came
  // with.
  e->primary(primary).secondary(secondary);
  EXPECT_EQ(primary->look(), ButtonStyle::Primary);
  EXPECT_EQ(secondary->look(), ButtonStyle::Ghost);
  EXPECT_EQ(primary->height(), 26);
  // Called with the buttons already in place: the new height must reach them too, not just buttons
  // added later.
  e->compact();
  EXPECT_EQ(primary->height(), 22);
  EXPECT_EQ(secondary->height(), 22);
  EXPECT_EQ(primary->y(), secondary->y());
  EXPECT_LT(primary->x(), secondary->x());
}

TEST_F(EmptyTest, InlineBlockTakesItsContentHeight) {
  EmptyState* bare = make();
  bare->set_inline();
  const int title_only = bare->heightForWidth(600);
  EmptyState* full = make();
  full->set_inline().text("Add a server to start.").footnote("Or import them.");
  EXPECT_GT(full->heightForWidth(600), title_only + 4 + 6 + 8);
  const int before = full->heightForWidth(600);
  full->primary(button("add", ButtonStyle::Primary));
  // A button row adds exactly 38 px: the button's 26 and 12 of space above the old height.
  EXPECT_EQ(full->heightForWidth(600), before + 12 + 26);
  EXPECT_TRUE(full->hasHeightForWidth());
  EXPECT_FALSE(make()->hasHeightForWidth());
}

TEST_F(EmptyTest, LongTitleWrapsInsideTheColumn) {
  EmptyState* e = make(QString("word ").repeated(200));
  EXPECT_LE(e->column_rect().width(), 420);
  // The block is 600 wide, so its middle is 300; the 1 px of slack covers the whole-number
  // rounding in QRect::center().
  EXPECT_NEAR(e->column_rect().center().x(), 300, 1);
  EmptyState* narrow = make("");
  narrow->setGeometry(0, 0, 10, 50);
  EXPECT_EQ(narrow->column_rect().width(), 0);  // padding eats the width; nothing breaks
}

TEST_F(EmptyTest, FillingBlockScrollsAndInlineBlockGrows) {
  EmptyState* e = make();
  e->text(QString("A long explanation. ").repeated(200));
  e->resize(600, 120);
  auto* area = e->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  e->set_inline();
  // The scroll area must be gone as soon as set_inline() returns, since no events are run in
  // between.
  EXPECT_EQ(e->findChild<QScrollArea*>(), nullptr);
  EXPECT_GT(e->heightForWidth(600), 120);
}

TEST_F(EmptyTest, AnOverflowingBlockScrollsWithTheOverlayBarAndTabReachesOnlyItsButtons) {
  EmptyState* e = make();
  e->text(QString("A long explanation. ").repeated(200))
      .primary(button("retry", ButtonStyle::Primary));
  e->resize(600, 120);
  settle();
  auto* area = e->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  // No platform scrollbar: the kit's overlay bar, over the block's right edge.
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  auto* bar = e->findChild<kit::scrollbar::Scrollbar*>("list-empty-scrollbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  // The point one past the bar's last pixel has to land on the block's width, which puts the bar
  // flush with the edge.
  EXPECT_EQ(bar->mapTo(e, QPoint(bar->width(), 0)).x(), e->width());
  // A copy taken before the wheel event, to compare with the thumb afterwards.
  const QRectF top = bar->thumb_rect();
  // The wheel over the text scrolls the block, and the thumb follows.
  QWheelEvent wheel(QPointF(300, 60), e->mapToGlobal(QPointF(300, 60)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Goes to the viewport, where a scroll area receives its wheel input. An angle of -120 is one
  // notch downwards.
  QApplication::sendEvent(area->viewport(), &wheel);
  settle();
  EXPECT_GT(area->verticalScrollBar()->value(), 0);
  EXPECT_GT(bar->thumb_rect().top(), top.top());
  // Tab from the field goes to the button, never to the nameless area.
  std::vector<QWidget*> stops;
  // Four presses are recorded first and judged afterwards, so a failed check cannot disturb the
  // focus order.
  for (int i = 0; i < 4; ++i) {
    stroke(Qt::Key_Tab);
    stops.push_back(QApplication::focusWidget());
  }
  for (QWidget* w : stops) {
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w == area || w == area->viewport()) << w->metaObject()->className();
    // Widgets outside the block are also on the Tab path and are not judged here. Stops inside it
    // need a name that a screen reader can speak.
    if (!e->isAncestorOf(w)) continue;
    auto* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
  }
  EXPECT_NE(std::find(stops.begin(), stops.end(), e->findChild<Button*>("retry")), stops.end());
}

TEST_F(EmptyTest, PublishesItsTitle) {
  EmptyState* e = make("No players online");
  auto* a = QAccessible::queryAccessibleInterface(e);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Grouping);
  EXPECT_EQ(a->text(QAccessible::Name), "No players online");
  EXPECT_EQ(e->objectName(), "list-empty");
}

}  // namespace

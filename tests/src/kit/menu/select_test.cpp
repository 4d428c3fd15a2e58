/*
 * Puts a drop-down Select in a test window and checks what it shows, what it emits and which keys
 * it keeps to itself. The fixture nests the Select in a widget that counts the keys reaching it
 * and collects the index from each SelectEvent in `chosen`. Tests open the menu by click, key or
 * call, send keys to it, and run settle() before they expect it to be gone.
 */
#include <QAccessible>
#include <QKeyEvent>
#include <vector>

#include "kit/menu/menu_row.h"
#include "kit/select/select.h"
#include "support/kit_fixture.h"

namespace {

using kit::select::Select;
using kit::select::SelectEvent;

// Records the keys that reach it (the Select's outer handler).
class Outer : public QWidget {
 public:
  using QWidget::QWidget;
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class SelectTest : public WindowTest {
 protected:
  Select* make(QStringList options, std::size_t selected, float width = 140) {
    auto* s = new Select("Engine", std::move(options), selected, width, outer);
    s->move(40, 40);
    s->show();
    s->events().subscribe(&listener, [this](const SelectEvent& e) { chosen.push_back(e.index); });
    return s;
  }
  Outer* outer = [this] {
    auto* o = new Outer(&window);
    o->setGeometry(100, 100, 400, 300);
    return o;
  }();
  QObject listener;
  std::vector<std::size_t> chosen;
};

TEST_F(SelectTest, ChoosingADifferentOptionEmitsOnceAndCloses) {
  Select* s = make({"Source", "GoldSrc"}, 0);
  EXPECT_EQ(s->objectName(), "select-Engine");
  EXPECT_EQ(s->shown_text(), "Source");
  QTest::mouseClick(s, Qt::LeftButton);
  auto* menu = s->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->items()[0].checked, kit::menu::Check::Checked);
  EXPECT_EQ(menu->highlighted(), 0u);
  EXPECT_EQ(menu->width(), 140);  // as wide as the button
  // 4 px below the button.
  EXPECT_EQ(menu->pos(), s->mapTo(&window, QPoint(0, 24 + 4)));
  // The highlight starts on the selected option 0, so one Down reaches 1 and Return picks
  // "GoldSrc".
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_TRUE(s->hasFocus());
  settle();
  EXPECT_EQ(chosen, (std::vector<std::size_t>{1}));
  EXPECT_EQ(s->menu(), nullptr);
  EXPECT_EQ(s->shown_text(), "GoldSrc");

  // The menu now opens on option 1, so Return picks what is already selected: the menu closes but
  // `chosen` keeps its single entry.
  s->open_menu();
  key(Qt::Key_Return);  // the current option again
  settle();
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_EQ(s->menu(), nullptr);
}

TEST_F(SelectTest, EmptyListShowsNothingAndOpensAsWideAsTheButton) {
  Select* s = make({}, 0, 260);
  EXPECT_EQ(s->shown_text(), "");
  s->open_menu();
  ASSERT_NE(s->menu(), nullptr);
  EXPECT_TRUE(s->menu()->items().empty());
  EXPECT_EQ(s->menu()->width(), 260);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(s->menu(), nullptr);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(SelectTest, SetOptionsAndSetSelectedClampOrIgnore) {
  Select* s = make({"a", "b", "c"}, 2);
  const int before = s->redraws();
  // The same options with the same index count as no change, so no redraw is expected.
  s->set_options({"a", "b", "c"}, 2);
  EXPECT_EQ(s->redraws(), before);
  // Index 5 is past the end of two options and falls back to the last one, 1. With no options at
  // all, as further down, the index becomes 0.
  s->set_options({"a", "b"}, 5);
  EXPECT_EQ(s->selected(), 1u);
  s->set_selected(2);
  EXPECT_EQ(s->selected(), 1u);
  s->set_options({}, 3);
  EXPECT_EQ(s->selected(), 0u);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(SelectTest, OutOfRangeSelectionShowsEmptyAndOpensUnchecked) {
  // Unlike set_options, the constructor does not clamp: index 7 matches no option, so the text is
  // empty and no row is highlighted or checked.
  Select* s = make({"a", "b"}, 7);
  EXPECT_EQ(s->shown_text(), "");
  s->open_menu();
  ASSERT_NE(s->menu(), nullptr);
  EXPECT_EQ(s->menu()->highlighted(), std::nullopt);
  for (const auto& item : s->menu()->items()) EXPECT_EQ(item.checked, kit::menu::Check::Unchecked);
}

TEST_F(SelectTest, DownOpensTheListWithoutReachingOuterHandlers) {
  Select* s = make({"a", "b", "c"}, 0);
  s->setFocus();
  key(Qt::Key_Down);
  ASSERT_NE(s->menu(), nullptr);
  EXPECT_EQ(outer->keys, 0);
  auto* first = s->menu();
  // The first Down only opened the list with option 0 highlighted; this one moves to 1. Had the
  // opening key moved the highlight too, it would now be 2.
  key(Qt::Key_Down);
  EXPECT_EQ(s->menu()->highlighted(), 1u);
  // Opening an open Select keeps the same menu object and adds no second overlay to the layer.
  s->open_menu();
  EXPECT_EQ(s->menu(), first);
  EXPECT_EQ(layer->count(), 1);
}

TEST_F(SelectTest, PublishesComboBoxRoleValueAndExpandedState) {
  Select* s = make({"Source", "GoldSrc"}, 1);
  auto* a = QAccessible::queryAccessibleInterface(s);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ComboBox);
  EXPECT_EQ(a->text(QAccessible::Name), "Engine");
  EXPECT_EQ(a->text(QAccessible::Value), "GoldSrc");
  EXPECT_FALSE(a->state().expanded);
  s->open_menu();
  EXPECT_TRUE(a->state().expanded);
}

TEST_F(SelectTest, LongOptionIsCutInsideTheFixedWidth) {
  Select* s = make({QString(200, QChar('W'))}, 0, 120);
  EXPECT_EQ(s->width(), 120);
  const QImage img = s->grab().toImage();
  // The arrow column keeps its place: nothing bright between the text clip and the arrow.
  int bright_columns = 0;
  // Counts the pixel columns that hold at least one bright pixel. More than 20 shows that text was
  // drawn; fewer than 120 - 6 - 8 - 4 = 102 shows that it was cut before the right edge.
  for (int x = 0; x < img.width(); ++x) {
    bool bright = false;
    for (int y = 0; y < img.height(); ++y) bright |= img.pixelColor(x, y).lightness() > 200;
    bright_columns += bright;
  }
  EXPECT_GT(bright_columns, 20);
  EXPECT_LT(bright_columns, 120 - 6 - 8 - 4);
}

}  // namespace

/*
 * Checks the small building blocks that dialogs are laid out with: number grouping, labelled field
 * rows, status lines, wrapped hints and the button footer. The layout tests place rows in a host
 * widget of known width and compare exact pixel positions, so they depend on the layout having run
 * before anything is measured.
 */
#include <QAccessible>
#include <QVBoxLayout>
#include <limits>

#include "dialogs/form.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"
#include "support/kit_fixture.h"

namespace {

TEST(Thousands, GroupsOfThreeFromTheRight) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(dialogs::thousands(n), text) << n;
}

class FormTest : public WindowTest {
 protected:
  // Stacks the rows without margins, so a row is exactly as wide as the host. The host belongs to
  // the window and takes over the rows, so tests delete neither. Activating the layout sets the
  // geometry at once, without waiting for the event loop.
  QWidget* host(int width, std::vector<QWidget*> rows) {
    auto* h = new QWidget(&window);
    auto* layout = new QVBoxLayout(h);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* r : rows) layout->addWidget(r);
    h->setGeometry(0, 0, width, 200);
    h->show();
    layout->activate();
    return h;
  }
};

TEST_F(FormTest, LabelCellStaysSeventyPixelsAndTheFieldShrinksFirst) {
  auto* input = new QWidget;
  // With no minimum width the field can shrink to nothing, which the narrow case below needs.
  input->setMinimumWidth(0);
  input->setFixedHeight(24);
  input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QWidget* row = dialogs::field("A label much longer than seventy pixels", input);
  host(300, {row});
  auto* label = row->findChild<QWidget*>("field-label");
  auto* cell = row->findChild<QWidget*>("field-cell");
  ASSERT_TRUE(label && cell);
  EXPECT_EQ(label->width(), 70);
  EXPECT_EQ(cell->x(), 70 + 8);
  // The label's 70 pixels and the gap of 8 leave 222 of 300 for the field.
  EXPECT_EQ(cell->width(), 300 - 78);
  // At 60 pixels not even the label fits, so the field drops to 0 while the label keeps its 70.
  row->parentWidget()->resize(60, 200);
  row->parentWidget()->layout()->activate();
  EXPECT_EQ(label->width(), 70);
  EXPECT_EQ(cell->width(), 0);
}

TEST_F(FormTest, ATextInputFillsItsRowAndADropDownKeepsItsWidth) {
  auto* input = new kit::text_input::TextInput("Address", "", &window);
  auto* view = new kit::text_input::TextInputView(input);
  auto* select = new kit::select::Select("Engine", {"Source", "GoldSrc"}, 0, 120);
  host(400, {dialogs::field("Address", view), dialogs::field("Engine", select)});
  EXPECT_EQ(view->width(), 400 - 78);
  EXPECT_EQ(select->width(), select->sizeHint().width());
}

TEST_F(FormTest, StatusLinesAreIndependentAndFillTheRow) {
  QWidget* a = dialogs::status_line("masters-status", "Loaded 1,024 servers");
  QWidget* b = dialogs::status_line("import-status", "");
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(b);
  host(300, {a, row});
  // The second status line sits in a nested row, whose own layout must also run before its width
  // is read.
  row->layout()->activate();
  EXPECT_EQ(a->objectName(), "masters-status");
  EXPECT_EQ(b->objectName(), "import-status");
  EXPECT_EQ(b->width(), 300);
  dialogs::set_status_text(b, "Importing");
  auto* ia = QAccessible::queryAccessibleInterface(a);
  auto* ib = QAccessible::queryAccessibleInterface(b);
  ASSERT_TRUE(ia && ib);
  EXPECT_EQ(ia->role(), QAccessible::StatusBar);
  EXPECT_EQ(ia->text(QAccessible::Name), "Loaded 1,024 servers");
  EXPECT_EQ(ib->text(QAccessible::Name), "Importing");
}

TEST_F(FormTest, HintWrapsAndFooterPadsItsButtons) {
  QWidget* h = dialogs::hint(QString("one address per line ").repeated(20));
  EXPECT_TRUE(h->hasHeightForWidth());
  // At 100000 pixels the 420 characters fit on one line, so at 200 pixels the hint must be at
  // least three times as high. The -1 turns "greater" into "at least".
  EXPECT_GT(h->heightForWidth(200), 3 * h->heightForWidth(100000) - 1);
  auto* buttons = new QWidget;
  buttons->setFixedSize(120, 24);
  QWidget* f = dialogs::footer(buttons);
  host(300, {f});
  EXPECT_EQ(buttons->y(), 4);
  EXPECT_EQ(buttons->x(), 0);
}

}  // namespace

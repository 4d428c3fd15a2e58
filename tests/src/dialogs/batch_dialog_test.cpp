#include "dialogs/batch_add/batch_add_dialog.h"
#include "dialogs_fixture.h"
#include "kit/button/button.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/select/select.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"
#include "kit/text_input/text_input.h"
#include "support/a11y_events.h"

namespace {

using dialogs::batch_add::BatchAddDialog;
namespace palette = kit::style::palette;

TEST_F(DialogsTest, BatchPasteOf1200LinksAndCommandsAddsThemAllInOneSave) {
  write_favorites({"127.0.0.1:27015|EU"});
  open();
  press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* d = dialog<BatchAddDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "batch-dialog");
  EXPECT_EQ(focused(), d->addresses()->focus_handle().widget());
  EXPECT_EQ(status_of(d->status_element()), "0 lines");
  EXPECT_TRUE(d->submit_button()->disabled());
  EXPECT_EQ(d->group()->placeholder(), "optional, e.g. EU");
  grab("batch-fresh");

  QString text;
  for (int i = 0; i < 1200; ++i) {
    const QString address = QString("192.0.2.%1:%2").arg(i % 250 + 1).arg(27000 + i);
    if (i % 3 == 0)
      text += "steam://connect/" + address + "/\r\n";
    else if (i % 3 == 1)
      text += "connect  " + address + "\r\n";
    else
      text += address + "\r\n";
  }
  paste(text);
  EXPECT_EQ(status_of(d->status_element()), "1,200 lines");
  EXPECT_EQ(colour_of(d->status_element()), palette::kLabel);
  grab("batch-counting");
  // Enter makes a new line; the group applies to every added server.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type("  Paste  ");
  EXPECT_EQ(focused(), d->group()->focus_handle().widget());
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status_element()), "Added 1200");
  EXPECT_EQ(colour_of(d->status_element()), palette::kLabel);
  EXPECT_EQ(d->addresses()->text(), "");
  EXPECT_FALSE(d->addresses()->invalid());
  EXPECT_EQ(focused(), d->addresses()->focus_handle().widget());

  const auto entries = saved();
  ASSERT_EQ(entries.size(), 1201u);
  EXPECT_EQ(entries[1].id, "goldsrc:192.0.2.1:27000");
  EXPECT_EQ(entries[2].address, "192.0.2.2:27001");
  EXPECT_EQ(entries[1200].address, "192.0.2.200:28199");
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].group, "Paste");
  EXPECT_EQ(favorites().list().selected_indices(), std::vector<std::size_t>{1});
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
}

TEST_F(DialogsTest, BatchLeavesInvalidLinesInTheBoxAndColoursTheOutcome) {
  write_favorites({"127.0.0.1:27015"});
  open();
  press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* d = dialog<BatchAddDialog>();
  ASSERT_NE(d, nullptr);

  // Only invalid lines: red, nothing added.
  type("bad one");
  press(Qt::Key_Return);
  type("192.0.2.1:0");
  EXPECT_EQ(status_of(d->status_element()), "2 lines");
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(status_of(d->status_element()), "Added 0 \u00b7 2 invalid (left in the box)");
  EXPECT_EQ(colour_of(d->status_element()), palette::kError);
  EXPECT_EQ(d->addresses()->text(), "bad one\n192.0.2.1:0");
  EXPECT_TRUE(d->addresses()->invalid());
  grab("batch-invalid");

  // Typing in the group keeps the result; typing in the box brings the count back.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type("G");
  EXPECT_EQ(status_of(d->status_element()), "Added 0 \u00b7 2 invalid (left in the box)");
  d->addresses()->set_text("");
  settle();
  d->addresses()->focus_handle().focus();
  EXPECT_EQ(status_of(d->status_element()), "0 lines");
  EXPECT_FALSE(d->addresses()->invalid());

  // Part added: amber, the already known counted, comments dropped from the box.
  type("# comment");
  press(Qt::Key_Return);
  type("127.0.0.1:27015");
  press(Qt::Key_Return);
  type("192.0.2.77");
  press(Qt::Key_Return);
  type("192.0.2 .78");
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(status_of(d->status_element()),
            "Added 1 \u00b7 1 already in the list \u00b7 1 invalid (left in the box)");
  EXPECT_EQ(colour_of(d->status_element()), palette::kWarning);
  EXPECT_EQ(d->addresses()->text(), "192.0.2 .78");
  EXPECT_EQ(saved().size(), 2u);
  EXPECT_EQ(saved()[1].group, "G");
  grab("batch-partial");

  // Only comments: "Added 0" in the neutral colour and an empty box.
  d->addresses()->set_text("// a\n# b");
  settle();
  d->submit();
  settle();
  EXPECT_EQ(status_of(d->status_element()), "Added 0");
  EXPECT_EQ(colour_of(d->status_element()), palette::kLabel);
  EXPECT_EQ(d->addresses()->text(), "");
}

// A megabyte pasted at once: mostly comments, a thousand servers and a few bad lines.
TEST_F(DialogsTest, BatchTakesAMegabytePaste) {
  open();
  press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* d = dialog<BatchAddDialog>();
  ASSERT_NE(d, nullptr);
  QString text;
  QString invalid;
  for (int i = 0; i < 40000; ++i) {
    text += QString("# imported from the old list, entry %1\r\n").arg(i, 6, 10, QChar('0'));
    if (i % 40 == 0) text += QString("198.51.100.%1:%2\n").arg(i % 200 + 1).arg(20000 + i / 40);
    if (i % 4000 == 0) {
      const QString bad = QString("203.0.113.1:%1").arg(70000 + i);
      text += bad + "\n";
      invalid += (invalid.isEmpty() ? "" : "\n") + bad;
    }
  }
  ASSERT_GT(text.toUtf8().size(), 1 << 20);
  paste(text);
  EXPECT_EQ(status_of(d->status_element()), "41,010 lines");
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(status_of(d->status_element()), "Added 1000 \u00b7 10 invalid (left in the box)");
  EXPECT_EQ(d->addresses()->text(), invalid.toStdString());
  EXPECT_EQ(saved().size(), 1000u);
}

TEST_F(DialogsTest, BatchKeepsTheBoxWhenTheListCannotBeSaved) {
  open();
  std::filesystem::create_directories(dir_ / "servers.json" / "blocker");
  press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* d = dialog<BatchAddDialog>();
  ASSERT_NE(d, nullptr);
  paste("192.0.2.1\n192.0.2.2\nnot valid at all");
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(status_of(d->status_element()).startsWith("Could not save server list: "));
  EXPECT_EQ(colour_of(d->status_element()), palette::kError);
  EXPECT_EQ(d->addresses()->text(), "192.0.2.1\n192.0.2.2\nnot valid at all");
  EXPECT_TRUE(favorites().list().entries().empty());
  std::filesystem::remove_all(dir_ / "servers.json");
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(status_of(d->status_element()), "Added 2 \u00b7 1 invalid (left in the box)");
  EXPECT_EQ(saved().size(), 2u);
}

// A pasted list longer than the box can be checked line by line: the kit's scrollbar shows
// over the box at the window's smallest and default sizes, and dragging it moves through the
// lines. The status line tells each new count.
TEST_F(DialogsTest, BatchScrollsALongListWithTheOverlayScrollbar) {
  open();
  for (const QSize size : {QSize(960, 600), QSize(1360, 860)}) {
    SCOPED_TRACE(size.width());
    workspace_->resize(size);
    settle();
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    auto* d = dialog<BatchAddDialog>();
    ASSERT_NE(d, nullptr);
    auto* box = d->findChild<kit::text_area::TextAreaView*>();
    ASSERT_NE(box, nullptr);
    auto* bar = box->findChild<kit::scrollbar::Scrollbar*>("batch-scrollbar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    A11yEvents told;
    QString text;
    for (int i = 1; i <= 50; ++i) text += QString("127.0.0.%1:27015\n").arg(i);
    paste(text);
    EXPECT_EQ(status_of(d->status_element()), "50 lines");
    EXPECT_EQ(told.count(d->status_element(), QAccessible::NameChanged), 1);
    // The pasted list itself reads through the box's text, and the paste is told.
    QAccessibleTextInterface* box_text =
        QAccessible::queryAccessibleInterface(box)->textInterface();
    ASSERT_NE(box_text, nullptr);
    EXPECT_EQ(box_text->text(0, box_text->characterCount()), text);
    ASSERT_NE(told.last(box, QAccessible::TextUpdated), nullptr);
    EXPECT_EQ(told.last(box, QAccessible::TextUpdated)->text, text);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(d->status_element())->role(),
              QAccessible::StatusBar);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().right(), box->width() - 1);
    // The whole box lies inside the window.
    const QRect in_window(box->mapTo(workspace_.get(), QPoint(0, 0)), box->size());
    EXPECT_TRUE(workspace_->rect().contains(in_window)) << in_window.bottom();
    grab("batch-long-" + std::to_string(size.width()));

    // The caret's line, the last, is in view: the thumb sits at the bottom of the track.
    const std::size_t rows = d->addresses()->visible_rows();
    EXPECT_EQ(d->addresses()->scroll(), 51 - rows);
    EXPECT_NEAR(bar->thumb_rect().bottom(), bar->height(), 1.0);
    // Dragged to the top, the box shows the first lines.
    const QPoint from = bar->thumb_rect().center().toPoint();
    const QPoint to(from.x(), -40);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    settle();
    EXPECT_EQ(d->addresses()->scroll(), 0u);
    EXPECT_NEAR(bar->thumb_rect().top(), 0, 1.0);
    press(Qt::Key_Escape);
    ASSERT_TRUE(closed());
  }
}

// Tab reaches "Add servers" while it is disabled; it then shows the focus ring.
TEST_F(DialogsTest, BatchDisabledSubmitShowsTheFocusItTakes) {
  open();
  press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* d = dialog<BatchAddDialog>();
  ASSERT_NE(d, nullptr);
  auto* submit = d->submit_button();
  ASSERT_TRUE(submit->disabled());
  const QImage unfocused = submit->grab().toImage();
  for (int i = 0; i < 4; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), submit);
  EXPECT_TRUE(submit->focus_visible());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(submit)->text(QAccessible::Name), "Add servers");
  EXPECT_NE(submit->grab().toImage(), unfocused);
  grab("batch-disabled-submit-focused");
}

}  // namespace

/*
 * Opens a Modal over the test window and checks its focus cycle, its ways of closing, its
 * backdrop, and the look and size of its panel. The fixture's open() builds the dialog, and its
 * two flags decide whether Tab has fields to cycle through and whether a close handler is set.
 * That handler only counts calls in `closes`, so the dialog stays up after a close request and a
 * test can send another.
 */
#include <QAccessible>
#include <QMouseEvent>

#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/modal/modal.h"
#include "support/kit_fixture.h"

namespace {

using kit::modal::Modal;

// Counts the presses that get through to a widget lying beneath the dialog.
class Counter : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ModalTest : public WindowTest {
 protected:
  // A dialog with a check box, a loose button (not a field) and a save button.
  Modal* open(bool with_fields, bool closable) {
    auto* m = new Modal("confirm-remove", "Remove servers");
    check = new kit::checkbox::Checkbox("keep", "Keep history", false);
    loose = new kit::button::Button("loose");
    loose->label("Help");
    save = new kit::button::Button("save");
    save->label("Save");
    m->width(440).children({check, loose, save});
    // The order given here is the Tab order. `loose` is left out, so focus on it counts as being
    // outside the fields.
    if (with_fields) m->fields({check->focus_handle(), save->focus_handle()});
    if (closable) m->on_close([this] { ++closes; });
    m->open(&window);
    return m;
  }
  // These stay null until open() has run, so a test must call it before using them.
  kit::checkbox::Checkbox* check = nullptr;
  kit::button::Button* loose = nullptr;
  kit::button::Button* save = nullptr;
  int closes = 0;
};

TEST_F(ModalTest, TabCyclesTheFieldsAndStartsAtTheFirstFromOutside) {
  open(true, true);
  loose->setFocus();
  key(Qt::Key_Tab);
  EXPECT_TRUE(check->hasFocus());
  key(Qt::Key_Tab);
  EXPECT_TRUE(save->hasFocus());
  key(Qt::Key_Tab);
  EXPECT_TRUE(check->hasFocus());
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(save->hasFocus());
  // From outside the fields, Backtab also goes to the first field, not to the last.
  loose->setFocus();
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(check->hasFocus());
}

TEST_F(ModalTest, WithoutFieldsTabDoesNothingAtAll) {
  open(false, true);
  loose->setFocus();
  // With no fields the key is expected to leave focus where it is, even though the dialog holds
  // other widgets that Qt's own Tab handling could move to.
  key(Qt::Key_Tab);
  EXPECT_TRUE(loose->hasFocus());
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(loose->hasFocus());
}

TEST_F(ModalTest, EscapeAndTheCloseButtonCallOnClose) {
  Modal* m = open(true, true);
  save->setFocus();
  key(Qt::Key_Escape);
  QTest::mouseClick(m->close_button(), Qt::LeftButton);
  // One call comes from Escape and one from the close button.
  EXPECT_EQ(closes, 2);
}

TEST_F(ModalTest, WithoutOnCloseTheDialogStays) {
  Modal* m = open(true, false);
  save->setFocus();
  key(Qt::Key_Escape);
  QTest::mouseClick(m->close_button(), Qt::LeftButton);
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(closes, 0);
}

TEST_F(ModalTest, BackdropSwallowsPresses) {
  auto* under = new Counter(&window);
  under->setGeometry(0, 0, 800, 600);
  under->show();
  Modal* m = open(true, true);
  // The panel spans x 180 to 620, so (5, 5) lies on the backdrop. The press must neither reach
  // `under` nor count as a request to close.
  QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(under->presses, 0);
  EXPECT_EQ(closes, 0);
}

TEST_F(ModalTest, PanelIsCentredWithTheFrameLook) {
  Modal* m = open(true, true);
  QWidget* panel = m->panel();
  EXPECT_EQ(panel->objectName(), "confirm-remove");
  EXPECT_EQ(panel->width(), 440);
  EXPECT_EQ(panel->x(), (800 - 440) / 2);
  EXPECT_EQ(m->geometry(), QRect(0, 0, 800, 600));
  const QImage img = m->grab().toImage();
  // Setting this variable to a directory saves the grab there for viewing; the checks run either
  // way.
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    img.save(qEnvironmentVariable("QLM_TEST_GRABS") + "/modal.png");
  // Dimmed backdrop over the black window, the panel's own surface inside.
  EXPECT_EQ(img.pixelColor(3, 3), QColor(0, 0, 0));
  // Samples a point 30 px in from the panel's left edge and 4 px above its bottom.
  EXPECT_EQ(img.pixelColor(panel->x() + 30, panel->y() + panel->height() - 4),
            QColor(0x17, 0x17, 0x17));
  // The dialog role and the title are published by the panel, not by the Modal widget that covers
  // the whole window.
  auto* a = QAccessible::queryAccessibleInterface(panel);
  auto* close = QAccessible::queryAccessibleInterface(m->close_button());
  ASSERT_TRUE(a && close);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  EXPECT_EQ(a->text(QAccessible::Name), "Remove servers");
  EXPECT_EQ(close->role(), QAccessible::Button);
  EXPECT_EQ(close->text(QAccessible::Name), "Close");
  EXPECT_EQ(m->close_button()->objectName(), "modal-close");
}

TEST_F(ModalTest, TallBodyIsCappedNotScrolled) {
  auto* m = new Modal("tall", "Tall");
  auto* block = new QWidget;
  block->setMinimumHeight(2000);
  m->child(block);
  m->open(&window);
  // The 2000 px block would make the panel taller than the 600 px window, so its height stops at
  // 540.
  EXPECT_EQ(m->panel()->height(), 540);
}

}  // namespace

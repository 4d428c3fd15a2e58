/*
 * Exercises buttons, checkboxes and tooltips inside the window that the WindowTest fixture
 * provides. Input goes in as hand-made Qt events or test clicks and keys, and results are read
 * back from callbacks, size hints, accessibility data and pixels of the grabbed widget. The pixel
 * checks rely on exact colors and border widths, so a change of theme shows up here. Controls
 * created with new have window as their parent and are deleted with it.
 */
#include <QAccessible>
#include <QEnterEvent>
#include <QHelpEvent>
#include <vector>

#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "support/kit_fixture.h"

namespace {

using kit::button::Button;
using kit::button::ButtonStyle;
using kit::checkbox::Checkbox;

class Controls : public WindowTest {
 protected:
  static void hover(QWidget* w) {
    // Qt wants the same point in widget, window and screen coordinates. Sending the event directly
    // hovers the control without moving a real pointer.
    QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)),
                      w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
  }
  static void ask_tooltip(QWidget* w) {
    // Sent by hand, this skips the delay Qt waits for before it asks a widget for its tooltip.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), w->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(w, &help);
  }
  // A pixel of the control's fill: top middle, clear of border, corners and text.
  static QColor fill_of(QWidget* w) { return w->grab().toImage().pixelColor(w->width() / 2, 3); }
};

TEST_F(Controls, ButtonPaddingFollowsTheCaption) {
  // A glyph or icon alone gets the narrow padding of 4; adding a label to the same glyph raises it
  // to 8.
  auto* glyph = new Button("g", &window);
  glyph->glyph("+");
  auto* labelled = new Button("l", &window);
  labelled->glyph("+").label("Add");
  auto* icon = new Button("i", &window);
  icon->icon("missing.png");
  EXPECT_EQ(glyph->padding(), 4);
  EXPECT_EQ(icon->padding(), 4);
  // 14 + 8 + 2 = 24, so a button with just an icon is square.
  EXPECT_EQ(icon->sizeHint(), QSize(14 + 2 * 4 + 2, 24));
  EXPECT_EQ(labelled->padding(), 8);
  auto* fixed = new Button("f", &window);
  // A fixed width overrides the caption: 300 characters would need far more than 90 pixels.
  fixed->label(QString(300, QChar('x'))).width(90);
  EXPECT_EQ(fixed->sizeHint().width(), 90);
  EXPECT_EQ(fixed->width(), 90);
}

TEST_F(Controls, ButtonNamesAndTooltipTexts) {
  struct Case {
    std::optional<QString> label, tooltip, shortcut, accessible;
    QString name;
    std::optional<QString> tip;
  };
  // The accessible label takes precedence over the caption as the name, so "+" is announced as
  // "Add server". An explicit tooltip wins as the tooltip text; in the last case, which has a
  // shortcut but no tooltip, the name is used instead.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, QString("Ctrl+R"), std::nullopt, "", QString("")},
      {QString("Refresh"), QString("Refresh all"), QString("Ctrl+R"), std::nullopt, "Refresh",
       QString("Refresh all")},
      {QString("+"), std::nullopt, QString("Ctrl+N"), QString("Add server"), "Add server",
       QString("Add server")},
  };
  for (const auto& c : cases) {
    Button b("b");
    // Setters are called just for values that are present, so a property never set stays distinct
    // from one set to an empty text.
    if (c.label) b.label(*c.label);
    if (c.tooltip) b.tooltip(*c.tooltip);
    if (c.shortcut) b.shortcut(*c.shortcut);
    if (c.accessible) b.accessible_label(*c.accessible);
    EXPECT_EQ(b.accessible_name(), c.name);
    EXPECT_EQ(b.tooltip_text(), c.tip);
    auto* a = QAccessible::queryAccessibleInterface(&b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), c.name);
    EXPECT_EQ(a->text(QAccessible::Accelerator), c.shortcut.value_or(""));
  }
}

TEST_F(Controls, ButtonClicksByPointerEnterAndSpace) {
  int clicks = 0;
  auto* b = new Button("save", &window);
  b->label("Save").style(ButtonStyle::Primary).on_click([&] { ++clicks; });
  b->move(200, 200);
  b->show();
  QTest::mouseClick(b, Qt::LeftButton);
  // The key helper takes no widget, so the button needs the focus before the presses below.
  b->setFocus();
  key(Qt::Key_Return);
  key(Qt::Key_Space);
  // Shift+Return must not click: the pointer, Return and Space make up the three.
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(clicks, 3);
}

TEST_F(Controls, DisabledButtonIsInertButKeepsItsTooltip) {
  int clicks = 0;
  auto* b = new Button("del", &window);
  b->label("Delete").tooltip("Remove").shortcut("Del").disabled(true).on_click([&] { ++clicks; });
  b->move(200, 200);
  b->show();
  EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(b, Qt::LeftButton);
  b->setFocus();
  // The keys go straight to the button, so the result does not hinge on whether it accepted the
  // focus.
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClick(b, Qt::Key_Space);
  EXPECT_EQ(clicks, 0);
  const QColor before = fill_of(b);
  hover(b);
  EXPECT_EQ(fill_of(b), before);  // no hover fill
  ask_tooltip(b);
  auto* tip = kit::tooltip::shown_tooltip(b);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), "Remove");
  EXPECT_EQ(tip->detail(), QString("Del"));
  // The tooltip lets mouse events through, so it cannot take clicks meant for the controls under
  // it.
  EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(layer->contains(tip));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_EQ(kit::tooltip::shown_tooltip(b), nullptr);
  // Tracking the focus brings the focus policy back although the button is still disabled.
  b->track_focus();
  EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
}

TEST_F(Controls, ButtonLooksInTheirStates) {
  const QColor raised(0x26, 0x26, 0x26), light(0xE5, 0xE5, 0xE5);
  auto* secondary = new Button("s", &window);
  secondary->label("Cancel");
  secondary->show();
  EXPECT_EQ(fill_of(secondary), raised);
  auto* primary = new Button("p", &window);
  primary->label("Save").style(ButtonStyle::Primary);
  primary->show();
  EXPECT_EQ(fill_of(primary), light);
  hover(primary);
  EXPECT_EQ(fill_of(primary), QColor(Qt::white));
  auto* danger = new Button("d", &window);
  danger->label("Remove").style(ButtonStyle::Danger).selected(true);
  danger->show();
  // A selected danger button takes the raised fill, the same one an ordinary secondary button has.
  EXPECT_EQ(fill_of(danger), raised);
  EXPECT_EQ(danger->colors().text, QColor(0xFA, 0xFA, 0xFA));
  auto* ghost = new Button("g", &window);
  ghost->label("More").style(ButtonStyle::Ghost);
  ghost->show();
  EXPECT_EQ(fill_of(ghost), QColor(Qt::black));
  ghost->selected(true);
  EXPECT_EQ(fill_of(ghost), raised);
  primary->disabled(true);
  // The button was hovered and got no Leave event, so its last fill was white. Disabled, it must
  // be darker than the normal fill's lightness of 229 but stay above 60: faded, not gone.
  const QColor dim = fill_of(primary);
  EXPECT_LT(dim.lightness(), light.lightness());
  EXPECT_GT(dim.lightness(), 60);

  // The focus ring shows only after keyboard use.
  secondary->move(300, 300);
  // The click makes the mouse the latest input, so the focus set next shows no ring. Pressing
  // Shift alone is enough to count as keyboard use and bring the ring out on the left edge.
  QTest::mouseClick(secondary, Qt::LeftButton);
  secondary->setFocus();
  const QImage by_mouse = secondary->grab().toImage();
  QTest::keyClick(secondary, Qt::Key_Shift);
  const QImage by_keys = secondary->grab().toImage();
  const int y = secondary->height() / 2;
  EXPECT_LT(by_mouse.pixelColor(0, y).lightness(), 90);
  EXPECT_GT(by_keys.pixelColor(0, y).lightness(), 90);
  // Setting the variable to a folder saves the grabbed image there for viewing; the test result
  // does not depend on it.
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    by_keys.save(qEnvironmentVariable("QLM_TEST_GRABS") + "/button-focus.png");
}

TEST_F(Controls, AFilledButtonShowsItsFocusRingApartFromItsFill) {
  auto* save = new Button("save", &window);
  save->label("Save").style(ButtonStyle::Primary).on_click([] {});
  save->move(300, 300);
  save->show();
  field->setFocus();
  // The focus has to arrive by Tab, as the ring depends on keyboard use.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_TRUE(save->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
  ASSERT_TRUE(save->focus_visible());
  const QImage image = save->grab().toImage();
  const int y = save->height() / 2;
  // The grey ring on the edge, then a dark gap, then the light fill.
  EXPECT_EQ(image.pixelColor(0, y), QColor(0xA1, 0xA1, 0xA1));
  // Columns 0, 1 and 2 are ring, gap and fill. Without the dark gap the grey ring would run
  // straight into the light fill.
  EXPECT_LT(image.pixelColor(1, y).lightness(), 60);
  EXPECT_EQ(image.pixelColor(2, y), QColor(0xE5, 0xE5, 0xE5));
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    image.save(qEnvironmentVariable("QLM_TEST_GRABS") + "/button-primary-focus.png");
}

TEST_F(Controls, ATrackedCheckboxStaysAFocusStopWhileDisabled) {
  auto* box = new Checkbox("upnp", "UPnP", false, &window);
  box->on_change([](bool) {});
  box->move(300, 300);
  box->show();
  box->disabled(true);
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  // The same two Tabs are pressed twice: the first time they pass over the disabled box, and after
  // track_focus they land on it.
  field->setFocus();
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_FALSE(box->hasFocus());
  box->track_focus();
  field->setFocus();
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_TRUE(box->hasFocus());
  // Disabled, the focus shows no ring and Space changes nothing.
  bool changed = false;
  // Replaces the empty handler set above, so a change caused by Space would be noticed.
  box->on_change([&](bool) { changed = true; });
  key(Qt::Key_Space);
  EXPECT_FALSE(changed);
}

TEST_F(Controls, CheckboxReportsTheNegationOfWhatItShows) {
  std::vector<bool> reported;
  auto* box = new Checkbox("cb", "Show bots", false, &window);
  box->on_change([&](bool v) { reported.push_back(v); });
  box->move(200, 200);
  box->show();
  // The box does not flip itself. It shows false, so each click reports true, and it goes on
  // showing false until the owner calls set_checked.
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(reported, (std::vector<bool>{true, true}));
  EXPECT_FALSE(box->checked());
  // Changing the value from code reports nothing, or the list below would hold a fifth entry. From
  // here Space and Return each report false.
  box->set_checked(true);
  box->setFocus();
  key(Qt::Key_Space);
  key(Qt::Key_Return);
  EXPECT_EQ(reported, (std::vector<bool>{true, true, false, false}));
  auto* a = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), "Show bots");
  EXPECT_TRUE(a->state().checked);  // follows the shown value, not the clicks
}

TEST_F(Controls, CheckboxWithoutHandlerStillHoversAndIsATabStop) {
  auto* box = new Checkbox("cb", QString(120, QChar('m')), false, &window);
  box->show();
  EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_GT(box->sizeHint().width(), 500);  // a long caption widens the row
  // Sampled near the right end of the row, away from the box, to show that the hover fill covers
  // the full width.
  const QColor before = box->grab().toImage().pixelColor(box->width() - 3, 3);
  hover(box);
  const QColor after = box->grab().toImage().pixelColor(box->width() - 3, 3);
  EXPECT_GT(after.lightness(), before.lightness());
  box->setFocus();
  key(Qt::Key_Space);  // nothing to call, nothing breaks
  EXPECT_FALSE(box->checked());
}

TEST_F(Controls, CheckboxDrawsTheBoxInBothStates) {
  auto* box = new Checkbox("cb", "On", true, &window);
  box->show();
  const int y = box->height() / 2;
  // Adds up to 6, so the sample at x = 7 lies just inside the box: light when checked, dark when
  // cleared.
  const int left = 1 + 4 + 1;  // border, padding, box border
  EXPECT_EQ(box->grab().toImage().pixelColor(left + 1, y), QColor(0xE5, 0xE5, 0xE5));
  box->set_checked(false);
  EXPECT_LT(box->grab().toImage().pixelColor(left + 1, y).lightness(), 40);
}

TEST(Tooltip, EmptyTextKeepsItsBoxAndDetailSitsAfterTheText) {
  kit::tooltip::Tooltip empty("", std::nullopt);
  EXPECT_EQ(empty.sizeHint().width(), 2 * (8 + 1));
  kit::tooltip::Tooltip text("Refresh", std::nullopt);
  kit::tooltip::Tooltip both("Refresh", QString("Ctrl+R"));
  // The detail has to add more than 8 pixels, so it takes up room of its own beside the text.
  EXPECT_GT(both.sizeHint().width(), text.sizeHint().width() + 8);
  auto* a = QAccessible::queryAccessibleInterface(&both);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ToolTip);
}

TEST_F(Controls, TextTooltipStaysInsideTheWindow) {
  auto* corner = new QWidget(&window);
  // Ends exactly at 800 by 600, so a tooltip placed freely beside it would run over the window's
  // edge.
  corner->setGeometry(780, 580, 20, 20);
  corner->show();
  kit::tooltip::with_text_tooltip(corner, "A rather long tooltip text near the corner");
  ask_tooltip(corner);
  auto* tip = kit::tooltip::shown_tooltip(corner);
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->detail().has_value());
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With a margin of 8
  // the limits are 791 across and 591 down.
  EXPECT_LE(tip->geometry().right(), 800 - 8 - 1);
  EXPECT_LE(tip->geometry().bottom(), 600 - 8 - 1);
  // Pressing the mouse on the owner closes the tooltip without waiting for a Leave event.
  QTest::mousePress(corner, Qt::LeftButton);
  EXPECT_EQ(kit::tooltip::shown_tooltip(corner), nullptr);
}

}  // namespace

/*
 * Checks how the field is drawn by grabbing it as an image and comparing pixels with colours
 * worked out from the style. Many style colours are translucent, so the expected grey is built up
 * layer by layer from the window through the field's fill to the selection. Samples are taken
 * where glyphs and caret do not reach, or with a small tolerance for rounding. The field has the
 * focus after make(), so tests of the quiet look clear it first.
 */
#include <QHelpEvent>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <set>

#include "field_fixture.h"
#include "kit/style/text_input.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"

namespace {

using kit::style::kTextInput;

// `over` with its alpha laid on an opaque `under`, per channel.
int blend(int under, const QColor& over) {
  // Uses the red channel alone, which is enough for greys. White at alpha 0.2 on 20 gives 20 + 235
  // * 0.2 = 67.
  return static_cast<int>(std::lround(under + (over.red() - under) * over.alphaF()));
}

// Asks all three channels to match, so a coloured pixel whose red happens to fit is still refused.
bool near(QRgb pixel, int grey, int tolerance = 2) {
  return std::abs(qRed(pixel) - grey) <= tolerance && std::abs(qGreen(pixel) - grey) <= tolerance &&
         std::abs(qBlue(pixel) - grey) <= tolerance;
}

// Adds pixel readers for a grabbed image, whose origin is the view's own top left corner.
class Painting : public FieldTest {
 protected:
  // Reads at mid width, clear of the corners.
  QRgb top_border(const QImage& image) { return image.pixel(image.width() / 2, 0); }
  int brightest(const QImage& image, QRect area) {
    int best = 0;
    // The bottom and right of a QRect are its last pixels and still belong to it, so both loops
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x)
        best = std::max(best, qRed(image.pixel(x, y)));
    }
    return best;
  }
  QRect line_rect() { return view->element_bounds().toRect(); }
};

TEST_F(Painting, BorderShowsInvalidOverFocusedOverQuiet) {
  make();
  EXPECT_EQ(QColor(top_border(grab())), kTextInput.border_focused);
  input->mark_invalid();
  EXPECT_EQ(QColor(top_border(grab())), kTextInput.border_invalid);
  input->clear_invalid();
  view->clearFocus();
  const int bg = kit::style::palette::kWindow.red();
  // The quiet border is translucent, so it is compared with its blend over the window and not with
  // the style colour itself.
  EXPECT_TRUE(near(top_border(grab()), blend(bg, kTextInput.border_quiet)));
  // Inside: the field fill over the window.
  EXPECT_TRUE(near(grab().pixel(4, 12), blend(bg, kTextInput.container_fill)));
}

TEST_F(Painting, PlaceholderIsGreyWithTheCaretAtItsLeftOnlyWhileFocused) {
  make();
  const QImage focused = grab();
  const QRect line = line_rect();
  // Leaves out the first 3 px, where the bright caret stands while the field has the focus.
  const int grey = brightest(focused, line.adjusted(3, 0, 0, 0));
  EXPECT_GT(grey, 0x60);
  EXPECT_LE(grey, kTextInput.placeholder_color.red() + 2);
  const QPoint caret(line.left(), line.top() + 2);
  EXPECT_EQ(QColor(focused.pixel(caret)), kTextInput.caret_color);
  view->clearFocus();
  EXPECT_NE(QColor(grab().pixel(caret)), kTextInput.caret_color);
  // Typing hides the placeholder: the text is drawn near white.
  view->setFocus();
  QTest::keyClicks(view, "Hi");
  EXPECT_GT(brightest(grab(), line), 0xE0);
}

TEST_F(Painting, SelectionHighlightsWithoutACaretAndStaysWhenUnfocused) {
  make();
  set("hello world");
  const QRect line = line_rect();
  // Taken on the top pixel line, above the letters, to have the bare background to compare with.
  const int plain = qRed(grab().pixel(line.left() + 1, line.top()));
  key(Qt::Key_A, Qt::ControlModifier);
  QImage image = grab();
  const int bg = blend(kit::style::palette::kWindow.red(), kTextInput.container_fill);
  EXPECT_TRUE(near(image.pixel(line.left() + 1, line.top()), blend(bg, kTextInput.selection)));
  // Asks for a clear difference of more than 10, so that a highlight too faint to see does not
  // pass.
  EXPECT_LT(plain, blend(bg, kTextInput.selection) - 10);
  const int end_x = line.left() + static_cast<int>(input->last_layout()->width()) + 2;
  EXPECT_FALSE(near(image.pixel(end_x, line.top() + 2), kTextInput.caret_color.red()));
  view->clearFocus();
  image = grab();
  EXPECT_TRUE(near(image.pixel(line.left() + 1, line.top()), blend(bg, kTextInput.selection)));
}

TEST_F(Painting, CompositionIsUnderlinedAcrossTheComposedTextOnly) {
  make();
  set("ab");
  ime(QStringLiteral("xyz"), {});
  const QImage composing = grab();
  // Commits one letter more and deletes it again. Both images then hold "abxyz" with the caret at
  // the end, so the underline is the one thing that can differ between them.
  ime({}, QStringLiteral("xyz!"));
  key(Qt::Key_Backspace);  // same text, composition ended
  const QImage plain = grab();
  ASSERT_EQ(input->text(), "abxyz");
  const auto& shaped = *input->last_layout();
  // The composed text runs from byte 2 to byte 5. Its right edge is rounded up, so a pixel covered
  // in part still counts as inside.
  const int left = line_rect().left() + static_cast<int>(shaped.x_of(2));
  const int right = line_rect().left() + static_cast<int>(std::ceil(shaped.x_of(5)));
  std::set<int> rows;
  int changed = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (composing.pixel(x, y) == plain.pixel(x, y)) continue;
      ++changed;
      rows.insert(y);
      EXPECT_GE(x, left - 1);
      EXPECT_LE(x, right + 1);
    }
  }
  // The line must cover nearly the full width of the composed text, give or take 4 px, and the
  // check below keeps it to at most two pixel rows.
  EXPECT_GT(changed, right - left - 4);
  EXPECT_LE(rows.size(), 2u);
}

TEST_F(Painting, MaskedFieldDrawsOneBulletPerCluster) {
  // Makes room for a second field under the first, down to y 72.
  host.resize(260, 80);
  make(/*masked=*/true);
  set("cafe\u0301sole\u0301");
  auto* plain = new kit::text_input::TextInput("Plain", "");
  auto* plain_view = new kit::text_input::TextInputView(plain, &host);
  plain_view->setGeometry(10, 48, 200, 24);
  plain_view->show();
  plain->set_text("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  // Without the focus neither field shows a caret or a focused border, so the two images can be
  // compared pixel by pixel.
  view->clearFocus();
  const QImage masked = grab();
  plain_view->repaint();
  const QImage bullets = host.grab(plain_view->geometry()).toImage();
  EXPECT_EQ(masked, bullets);
}

TEST_F(Painting, MonoFieldsAskForGeistMonoAtTwelveAndAHalfPixels) {
  make(/*masked=*/false, /*mono=*/true);
  const QFont font = view->text_font();
  EXPECT_EQ(font.families().value(0), QStringLiteral("Geist Mono"));
  // QFontInfo gives whole pixels, so the tolerance lets both 12 and 13 stand for 12.5.
  EXPECT_NEAR(QFontInfo(font).pixelSize(), 12.5, 0.6);
  EXPECT_EQ(view->objectName(), QStringLiteral("input-Name"));
  EXPECT_EQ(view->height(), 24);
}

TEST_F(Painting, LongTextIsClippedWithoutScrolling) {
  make();
  set(std::string(200, 'm'));
  const QImage image = grab();
  EXPECT_GT(input->last_layout()->width(), view->element_bounds().width());
  // Nothing is drawn over the right border, and the line still starts at the left.
  EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() / 2)), kTextInput.border_focused);
  // The caret is at the far end of the text, outside the visible part, and the line must still not
  // shift to show it.
  EXPECT_DOUBLE_EQ(input->last_bounds()->left(), view->element_bounds().left());
}

// A placeholder longer than the field ends in an ellipsis and shows whole in a tooltip while
// the field is empty; once there is text, or room, no tooltip comes.
TEST_F(Painting, ACutPlaceholderShowsWholeInATooltip) {
  make();
  const std::string whole = "Search by name, operator, region or address, and more";
  input->set_placeholder(whole);
  paint();
  // With no text in the field the last layout is that of the placeholder, so this is the shortened
  // form as drawn.
  const std::string& shown = input->last_layout()->text();
  EXPECT_NE(shown, whole);
  EXPECT_TRUE(QString::fromStdString(shown).endsWith(QChar(0x2026)));
  EXPECT_LE(input->last_layout()->width(), view->element_bounds().width());
  // Sent by hand, so the test need not wait for the pointer to rest on the field.
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), view->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(view, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(view), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(view)->text(), QString::fromStdString(whole));
  set("text");
  // The same request now finds text in the field, and the tooltip already open must be gone after
  // it.
  QApplication::sendEvent(view, &help);
  EXPECT_EQ(kit::tooltip::shown_tooltip(view), nullptr);
}

}  // namespace

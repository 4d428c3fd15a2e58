/*
 * Puts the kit's Label beside a QLabel with the same text, font, colour, wrapping and alignment,
 * and expects equal size hints and equal pixels. QLabel is the reference, so expected sizes are
 * asked of it at run time and not written down, which keeps the tests independent of the fonts
 * installed. The later tests cover what has no such twin here: eliding, the accessible text and
 * changing the colour.
 */
#include <QAccessible>
#include <QImage>
#include <QLabel>

#include "kit/label/label.h"
#include "kit/style/font.h"
#include "kit/style/palette.h"
#include "support/kit_fixture.h"

namespace {

using kit::label::Label;
namespace style = kit::style;

// The painted label measures and paints as Qt's plain-text label does, so panels that
// swapped one for the other keep their layout and pixels.
struct Case {
  const char* name;
  QString text;
  style::Font font;
  bool wrap;
  Qt::Alignment align;
  QSize size;
};

// The sizes are set by hand and are not the labels' own hints, so alignment and clipping show in
// the pixels. The tab case is there because a tab's width depends on tab stops and not on a glyph.
const Case kCases[] = {
    {"one word", "Group", style::sans(12), false, Qt::AlignLeft | Qt::AlignVCenter, {60, 22}},
    {"mono", "] 27015", style::mono(12), false, Qt::AlignLeft | Qt::AlignVCenter, {90, 30}},
    {"bold",
     "say_team",
     style::sans(12, QFont::DemiBold),
     false,
     Qt::AlignLeft | Qt::AlignVCenter,
     {80, 18}},
    {"clipped",
     "Listening on UDP 27500 and more",
     style::sans(11),
     false,
     Qt::AlignLeft | Qt::AlignVCenter,
     {70, 16}},
    {"wrapped",
     "Incoming chat appears here once the log listener is on for this server.",
     style::sans(11),
     true,
     Qt::AlignLeft | Qt::AlignVCenter,
     {160, 60}},
    {"centred wrap",
     "The keychain call did not finish in time, try again",
     style::sans(12),
     true,
     Qt::AlignHCenter,
     {140, 70}},
    {"tab", "a\tb", style::sans(12), false, Qt::AlignLeft | Qt::AlignVCenter, {80, 20}},
};

class LabelTest : public WindowTest {};

TEST_F(LabelTest, MeasuresAndPaintsAsAPlainTextLabel) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* ours = new Label("ours", c.font, style::palette::kError, &window);
    ours->set_text(c.text);
    ours->set_word_wrap(c.wrap);
    ours->set_alignment(c.align);
    auto* qt = new QLabel(c.text, &window);
    qt->setFont(c.font.qfont());
    QPalette p = qt->palette();
    // QLabel takes its text colour from the WindowText role; without this the pixels would differ
    // in colour alone.
    p.setColor(QPalette::WindowText, style::palette::kError);
    qt->setPalette(p);
    qt->setWordWrap(c.wrap);
    qt->setAlignment(c.align);
    EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
    EXPECT_EQ(ours->minimumSizeHint(), qt->minimumSizeHint());
    EXPECT_EQ(ours->hasHeightForWidth(), qt->hasHeightForWidth());
    if (c.wrap) {
      // A narrow, a middling and a wide column, so that both many lines and few are measured.
      for (int w : {40, 120, 400}) EXPECT_EQ(ours->heightForWidth(w), qt->heightForWidth(w)) << w;
    }
    ours->setGeometry(QRect(QPoint(0, 0), c.size));
    // The tallest case is 70 high, so starting at 100 keeps the two labels from overlapping in the
    // window.
    qt->setGeometry(QRect(QPoint(0, 100), c.size));
    ours->show();
    qt->show();
    const QImage a = ours->grab().toImage();
    const QImage b = qt->grab().toImage();
    // Exact equality, with no tolerance: both must place and smooth the glyphs in the same way.
    EXPECT_EQ(a, b);
    delete ours;
    delete qt;
  }
}

TEST_F(LabelTest, AnEmptyLabelKeepsOneCharactersRoomUntilItHasHadText) {
  auto* ours = new Label("ours", style::sans(12), style::palette::kText, &window);
  auto* qt = new QLabel(&window);
  qt->setFont(style::sans(12).qfont());
  // The hint of an empty label depends on its past as well as its text, so both labels go through
  // the same three states: never set, set, and cleared again. Clearing must not be treated as a
  // fresh start.
  EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
  ours->set_text("Listener off");
  qt->setText("Listener off");
  ours->set_text({});
  qt->setText({});
  EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
  EXPECT_EQ(ours->minimumSizeHint(), qt->minimumSizeHint());
}

TEST_F(LabelTest, ContentsMarginsIndentTheText) {
  auto* ours = new Label("ours", style::sans(11), style::palette::kText, &window);
  auto* qt = new QLabel("A footnote that wraps over more than one line of the panel", &window);
  qt->setFont(style::sans(11).qfont());
  ours->set_text(qt->text());
  // The casts give the list one element type, so that both labels get the same margins from one
  // loop.
  for (QWidget* w : {static_cast<QWidget*>(ours), static_cast<QWidget*>(qt)})
    w->setContentsMargins(10, 0, 10, 0);
  ours->set_word_wrap(true);
  qt->setWordWrap(true);
  EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
  // The margins take 20 px, which leaves 130 of the 150 for the text to wrap in.
  EXPECT_EQ(ours->heightForWidth(150), qt->heightForWidth(150));
}

TEST_F(LabelTest, ElidingCutsTheTextAndAsksForNoWidth) {
  auto* l = new Label("ours", style::sans(12), style::palette::kText, &window);
  l->set_text("Received 12345 · lines 67890 · dropped 0");
  l->set_elide(true);
  // A minimum of zero lets a layout squeeze the label to any width; the text is then cut to fit,
  // not the layout widened.
  EXPECT_EQ(l->minimumSizeHint().width(), 0);
  l->setGeometry(0, 0, 60, 20);
  EXPECT_TRUE(l->shown_text().endsWith(QChar(0x2026))) << l->shown_text().toStdString();
  l->setGeometry(0, 0, 600, 20);
  // Cutting affects only what is shown: text() stays whole, and the full string returns once there
  // is room.
  EXPECT_EQ(l->shown_text(), l->text());
}

TEST_F(LabelTest, PublishesItsIdAndTextToAssistiveTechnology) {
  auto* l = new Label("logs-state", style::sans(12), style::palette::kText, &window);
  l->set_text("Listener off");
  l->show();
  EXPECT_EQ(window.findChild<Label*>("logs-state"), l);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), "Listener off");
  l->set_text("Listening on UDP 27500");
  // Read through the interface fetched before the change, so the name must come from the label's
  // current text and not from a copy made earlier.
  EXPECT_EQ(a->text(QAccessible::Name), "Listening on UDP 27500");
}

TEST_F(LabelTest, TakesANewColourWithoutChangingItsSize) {
  auto* l = new Label("ours", style::sans(12), style::palette::kText, &window);
  l->set_text("say");
  l->setGeometry(0, 0, 40, 20);
  l->show();
  const QSize before = l->sizeHint();
  const QImage white = l->grab().toImage();
  l->set_colour(style::palette::kWarning);
  EXPECT_EQ(l->colour(), style::palette::kWarning);
  // The size hint is unchanged, so a new colour gives a layout no reason to move anything, but the
  // pixels must differ.
  EXPECT_EQ(l->sizeHint(), before);
  EXPECT_NE(l->grab().toImage(), white);
}

}  // namespace

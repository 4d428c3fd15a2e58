/*
 * Asks one TextPaint for text widths and right-elided strings and expects exactly what a
 * QFontMetricsF of the same font gives. The second round repeats the first, so an answer kept from
 * before must still match.
 */
#include <QFontMetricsF>

#include "kit/text_paint.h"
#include "support/kit_fixture.h"

namespace {

using kit::TextPaint;

TEST(TextPaint, MeasuresAsFontMetricsAndKeepsUpWithChanges) {
  TextPaint paint;
  QFont font;
  font.setPixelSize(13);
  QFont bold = font;
  bold.setWeight(QFont::DemiBold);
  const QFontMetricsF m(font);
  const QFontMetricsF mb(bold);
  const QString long_text = QStringLiteral("A caption far too long for its room");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(paint.advance(font, "Add"), m.horizontalAdvance("Add"));
    EXPECT_EQ(paint.advance(bold, "Add"), mb.horizontalAdvance("Add"));
    EXPECT_EQ(paint.advance(font, "Added"), m.horizontalAdvance("Added"));
    // Same font and text at two widths, so the answer must depend on the room as well.
    EXPECT_EQ(paint.elided(font, long_text, 60), m.elidedText(long_text, Qt::ElideRight, 60));
    EXPECT_EQ(paint.elided(font, long_text, 90), m.elidedText(long_text, Qt::ElideRight, 90));
  }
  // Past its limit it starts afresh and still answers right.
  for (std::size_t i = 0; i <= TextPaint::kLimit; ++i) {
    // i runs from 0 to kLimit inclusive, which puts in kLimit + 1 different strings.
    const QString text = QString::number(i);
    EXPECT_EQ(paint.advance(font, text), m.horizontalAdvance(text));
  }
  EXPECT_EQ(paint.advance(font, "Add"), m.horizontalAdvance("Add"));
}

}  // namespace

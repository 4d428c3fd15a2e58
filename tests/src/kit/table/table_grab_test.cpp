/*
 * Renders the table into an image and compares single pixels with palette colours. Translucent
 * colours are first composited by blend(), and every colour compared is stripped of its alpha.
 * Text has no fixed pixel to sample, so brightest() searches a whole cell to tell whether a label
 * is drawn and how strongly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "kit/scrollbar/scrollbar.h"
#include "kit/style/palette.h"
#include "table_fixture.h"

using test::Servers;
namespace palette = kit::style::palette;

namespace {

// Rounds to the nearest pixel, which must lie inside the image.
QRgb at(const QImage& image, QPointF p) {
  return image.pixel(p.toPoint()) & 0xFFFFFF;
}

QRgb opaque(const QColor& c) {
  return c.rgb() & 0xFFFFFF;
}

// `over` with `c` composited on top.
QRgb blend(const QColor& over, const QColor& c) {
  // Treats `over` as opaque. White at alpha 26 over a channel of 10 gives 10 × 229 / 255 + 26,
  // about 34.98, which rounds to 35.
  const double a = c.alphaF();
  auto mix = [a](int bottom, int top) { return int(std::lround(bottom * (1 - a) + top * a)); };
  return qRgb(mix(over.red(), c.red()), mix(over.green(), c.green()), mix(over.blue(), c.blue())) &
         0xFFFFFF;
}

// The rectangle is clipped to the image, and the result is 0 if nothing is left. The loops include
// bottom() and right(), which are the last pixels inside a QRect.
int brightest(const QImage& image, QRectF r) {
  int best = 0;
  const QRect box = r.toRect().intersected(image.rect());
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
  }
  return best;
}

}  // namespace

TEST(TableGrab, ShowsHeaderSelectedRowFocusBarAndScrollbar) {
  TableHost<Servers> h(700, 220);
  h.delegate.set_rows(200);
  h.delegate.sort_key = 3;
  h.delegate.descending = true;
  h.show();
  h.press(2);
  h.press(4, Qt::ShiftModifier);                          // rows 2..4 selected, 4 focused
  QTest::mouseMove(h.table->viewport(), QPoint(300, 5));  // hover row 0
  const QImage image = h.table->grab().toImage();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath("servers.png");
  ASSERT_TRUE(image.save(path));
  // KEEP_GRABS names a file for a copy to look at, since the temporary directory is removed with
  // `dir`.
  if (qEnvironmentVariableIsSet("KEEP_GRABS")) image.save(qEnvironmentVariable("KEEP_GRABS"));

  // Header background and its bottom hairline.
  EXPECT_EQ(at(image, {300, 3}), opaque(palette::kStatusBar));
  EXPECT_EQ(at(image, {300, 23}), blend(palette::kStatusBar, palette::kHairline));
  // The sorted column's label is brighter than the others.
  EXPECT_GT(brightest(image, h.table->header_cell_rect(7)), 0xE0);
  EXPECT_LE(brightest(image, h.table->header_cell_rect(6)), 0xA8);
  // The lower bound shows that the unsorted label is drawn at all; a blank cell would pass the
  // upper one.
  EXPECT_GT(brightest(image, h.table->header_cell_rect(6)), 0x40);

  // Rows: hovered, selected, focused with its bar, plain.
  const QRectF r0 = h.table->row_rect(0);
  // Rows are sampled 4 px in and 2 px down, right of the focus bar and ahead of the text, which
  // starts after the cell padding.
  const QRectF r3 = h.table->row_rect(3);
  const QRectF r4 = h.table->row_rect(4);
  EXPECT_EQ(at(image, {r0.left() + 4, r0.top() + 2}),
            blend(palette::kWindow, palette::kHoverFaint));
  EXPECT_EQ(at(image, {r3.left() + 4, r3.top() + 2}), opaque(palette::kRaised));
  EXPECT_EQ(at(image, {r4.left() + 1, r4.center().y()}), opaque(palette::kLightFill));
  EXPECT_EQ(at(image, {r4.left() + 4, r4.top() + 2}), opaque(palette::kRaised));
  EXPECT_FALSE(h.table->row_rect(3).isEmpty());
  const QRectF r7 = h.table->row_rect(7);
  EXPECT_EQ(at(image, {r7.left() + 4, r7.top() + 2}), opaque(palette::kWindow));

  // The scrollbar's thumb at the top of the track, right under the header.
  auto* bar = h.table->scrollbar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(700 - 14, 24, 14, 220));
  const QRectF thumb = bar->thumb_rect().translated(bar->pos());
  EXPECT_FLOAT_EQ(thumb.top(), 24);
  EXPECT_FLOAT_EQ(thumb.height(), 24);  // 220 × 220 / 4400 is below the 24 px floor
  // Over row 0, which is under the pointer.
  const QColor hovered = QColor(blend(palette::kWindow, palette::kHoverFaint));
  EXPECT_EQ(at(image, thumb.center()), blend(hovered, palette::kHoverStrong));
}

TEST(TableGrab, ShortRowsGetOnlyTheirCells) {
  TableHost<test::Rules> h(500, 100);
  h.delegate.rows = 2;
  h.delegate.cells_per_row = 1;
  h.show();
  const QImage one = h.table->grab().toImage();
  h.delegate.cells_per_row = 5;  // surplus cells are dropped
  h.table->refresh();
  const QImage five = h.table->grab().toImage();
  // The Value column starts at 208, so 210 onwards leaves out the Rule cell.
  const QRectF value = h.table->row_rect(0).adjusted(210, 0, 0, 0);
  EXPECT_LE(brightest(one, value), qGray(opaque(palette::kWindow)));
  EXPECT_GT(brightest(five, value), 0x80);
  // From 440 on only background may show: the surplus cells must not be drawn after the last
  // column.
  EXPECT_EQ(brightest(five, h.table->row_rect(0).adjusted(440, 0, 0, 0)),
            qGray(opaque(palette::kWindow)));
}

/*
 * Compares frames drawn through kit::paint_frame with the same frames drawn by plain QPainter
 * calls, and checks how the count of cached frames grows. The helper paint() draws either way on
 * the same opaque background, so two results can be compared pixel by pixel.
 */
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cstdlib>

#include "kit/frame_cache.h"
#include "support/kit_fixture.h"

namespace {

QImage paint(const kit::Frame& frame, bool cached) {
  QImage image(60, 28, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x20, 0x20, 0x20));
  QPainter p(&image);
  if (cached) {
    p.setRenderHint(QPainter::Antialiasing);
    kit::paint_frame(p, QRectF(0, 0, 60, 28), frame);
  } else {
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is filled as outer shape minus inner shape, and the inner corners lose the border
    // width from their radius: 6 - 1 = 5 for the frame tested below.
    if (frame.inner_ring) {
      QPainterPath outer;
      outer.addRoundedRect(QRectF(0, 0, 60, 28), frame.radius, frame.radius);
      QPainterPath inner;
      const qreal b = frame.border_width;
      inner.addRoundedRect(QRectF(b, b, 60 - 2 * b, 28 - 2 * b), frame.radius - b,
                           frame.radius - b);
      p.fillPath(outer.subtracted(inner), frame.border);
      p.fillPath(inner, frame.fill);
    } else {
      // A pen is centred on its path, so the rectangle moves in by half the border to keep the
      // stroke inside the image.
      const qreal half = frame.border_width / 2;
      p.setPen(QPen(frame.border, frame.border_width));
      p.setBrush(frame.fill);
      p.drawRoundedRect(QRectF(half, half, 60 - 2 * half, 28 - 2 * half), frame.radius,
                        frame.radius);
    }
  }
  return image;
}

// The biggest gap in a single colour channel at one pixel, alpha left out. Both images must have
// the same size.
int largest_difference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor c = a.pixelColor(x, y), d = b.pixelColor(x, y);
      worst = std::max({worst, std::abs(c.red() - d.red()), std::abs(c.green() - d.green()),
                        std::abs(c.blue() - d.blue())});
    }
  }
  return worst;
}

TEST(FrameCache, LooksLikeTheFramePaintedDirectly) {
  for (bool ring : {false, true}) {
    const kit::Frame frame{QColor(0x30, 0x60, 0x90), QColor(0xe0, 0xe0, 0xe0), 1, 6, ring};
    // A gap of 2 out of 255 is allowed for the rounding of blended edge pixels.
    EXPECT_LE(largest_difference(paint(frame, true), paint(frame, false)), 2) << ring;
  }
}

TEST(FrameCache, PaintsEachLookOnceAndANewLookAgain) {
  QPixmapCache::clear();
  const kit::Frame quiet{QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50), 1, 6};
  // Read after the clear, so the checks below measure growth from here: one for two equal paints,
  // one more for the new border.
  const int before = kit::cached_frames();
  paint(quiet, true);
  paint(quiet, true);
  EXPECT_EQ(kit::cached_frames(), before + 1);
  kit::Frame focused = quiet;
  focused.border = QColor(0x90, 0x90, 0xff);
  const QImage image = paint(focused, true);
  EXPECT_EQ(kit::cached_frames(), before + 2);
  // The new border colour shows on the edge, the fill inside.
  EXPECT_EQ(image.pixelColor(30, 0), QColor(0x90, 0x90, 0xff));
  EXPECT_EQ(image.pixelColor(30, 14), QColor(0x30, 0x30, 0x30));
}

}  // namespace

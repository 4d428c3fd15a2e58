/*
 * Draws rounded frames through QPixmapCache. Look, size and device pixel ratio form the key; a
 * miss paints the frame once into a transparent pixmap, which is then copied to the position asked
 * for. Empty or very large sizes bypass the cache and are painted directly.
 */
#include "kit/frame_cache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>

namespace kit {

namespace {

// Counts cache misses; frames evicted by QPixmapCache are not subtracted.
int cached = 0;

QString colour_key(const QColor& c) {
  return c.isValid() ? QString::number(c.rgba(), 16) : QStringLiteral("-");
}

void paint_direct(QPainter& p, const QRectF& bounds, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  // A pen of width 0 would still draw a hairline, hence the width test.
  const bool has_border = f.border.isValid() && f.border.alpha() && f.border_width > 0;
  const bool has_fill = f.fill.isValid() && f.fill.alpha();
  if (f.inner_ring) {
    const qreal b = f.border_width;
    QPainterPath outer;
    outer.addRoundedRect(bounds, f.radius, f.radius);
    QPainterPath inner;
    inner.addRoundedRect(bounds.adjusted(b, b, -b, -b), f.radius - b, f.radius - b);
    if (f.border.isValid()) p.fillPath(outer.subtracted(inner), f.border);
    if (f.fill.isValid()) p.fillPath(inner, f.fill);
    return;
  }
  const qreal half = f.border_width / 2.0;
  // The stroke is centred on its path: a border of 2 is inset by 1 and covers the outer 2 units.
  const QRectF box = bounds.adjusted(half, half, -half, -half);
  p.setPen(has_border ? QPen(f.border, f.border_width) : QPen(Qt::NoPen));
  p.setBrush(has_fill ? QBrush(f.fill) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(box, f.radius, f.radius);
}

}  // namespace

void paint_frame(QPainter& painter, const QRectF& bounds, const Frame& frame) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize size(qCeil(bounds.width() * dpr), qCeil(bounds.height() * dpr));
  if (size.isEmpty() || size.width() > 4096 || size.height() > 4096) {
    painter.save();
    paint_direct(painter, bounds, frame);
    painter.restore();
    return;
  }
  // Holds each value paint_direct reads; a new Frame field has to join it, or different looks
  // would share a pixmap.
  const QString key = QStringLiteral("kit-frame:%1x%2@%3:%4:%5:%6:%7:%8")
                          .arg(bounds.width())
                          .arg(bounds.height())
                          .arg(dpr)
                          .arg(colour_key(frame.fill), colour_key(frame.border))
                          .arg(frame.border_width)
                          .arg(frame.radius)
                          .arg(frame.inner_ring ? 1 : 0);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = QPixmap(size);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
      // The block ends the painter before the pixmap goes into the cache.
      QPainter p(&pixmap);
      paint_direct(p, QRectF(QPointF(0, 0), bounds.size()), frame);
    }
    QPixmapCache::insert(key, pixmap);
    ++cached;
  }
  painter.drawPixmap(bounds.topLeft(), pixmap);
}

int cached_frames() {
  return cached;
}

}  // namespace kit

#include "kit/shadow.h"

#include <QPainter>
#include <algorithm>

namespace kit {

void paint_shadow(QPainter& painter, const QRectF& box, qreal radius, const style::Shadow& shadow) {
  constexpr int kSteps = 6;
  painter.save();
  painter.setPen(Qt::NoPen);
  const QRectF core = box.translated(shadow.dx, shadow.dy)
                          .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
  // Layers from the outer edge of the blur inwards; their alphas add up to the shadow's.
  for (int i = 0; i < kSteps; ++i) {
    const qreal grow = shadow.blur / 2.0 * (1.0 - static_cast<qreal>(i) / kSteps);
    QColor c = shadow.color;
    c.setAlphaF(shadow.color.alphaF() / kSteps);
    painter.setBrush(c);
    const QRectF r = core.adjusted(-grow, -grow, grow, grow);
    const qreal rr = std::max<qreal>(0, radius + grow);
    painter.drawRoundedRect(r, rr, rr);
  }
  painter.restore();
}

}  // namespace kit

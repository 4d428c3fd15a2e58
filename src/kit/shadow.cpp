/*
 * Imitates soft shadows with stacked translucent rounded rectangles, shown in a sibling widget
 * beneath a raised surface. DropShadow filters the surface's events, and follow adjusts its
 * parent, geometry, stacking and visibility to match. Both paint_shadow and shadow_extent reach
 * out by the spread plus half the blur; they must agree, or the widget's edge would cut off the
 * outer layers.
 */
#include "kit/shadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kit {

void paint_shadow(QPainter& painter, const QRectF& box, qreal radius, const style::Shadow& shadow) {
  constexpr int kSteps = 6;
  painter.save();
  painter.setPen(Qt::NoPen);
  const QRectF core = box.translated(shadow.dx, shadow.dy)
                          .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
  // Layers from the outer edge of the blur inwards; their alphas add up to the shadow's.
  for (int i = 0; i < kSteps; ++i) {
    // A blur of 12 gives layers grown by 6, 5, 4, 3, 2 and 1 px. The outer rim lies under one
    // layer and the core under all six, which makes the fade.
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

QRect shadow_extent(const QRect& box, std::span<const style::Shadow> shadows) {
  QRectF area(box);
  for (const auto& s : shadows) {
    const qreal grow = s.spread + s.blur / 2.0;
    area |= QRectF(box).translated(s.dx, s.dy).adjusted(-grow, -grow, grow, grow);
  }
  // Rounds outwards, so fractional offsets lose no edge pixels. Starting from the box keeps it
  // covered even without shadows.
  return area.toAlignedRect();
}

DropShadow* DropShadow::attach(QWidget* surface, qreal radius,
                               std::span<const style::Shadow> shadows) {
  return new DropShadow(surface, radius, shadows);
}

// Copies the shadows, so the span need only live through the call.
DropShadow::DropShadow(QWidget* surface, qreal radius, std::span<const style::Shadow> shadows)
    : QWidget(nullptr),
      surface_(surface),
      radius_(radius),
      shadows_(shadows.begin(), shadows.end()) {
  setObjectName(QStringLiteral("drop-shadow"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  surface->installEventFilter(this);
  // If a shared parent deletes the shadow first, this connection goes with it, so it is not
  // deleted twice.
  connect(surface, &QObject::destroyed, this, [this] { delete this; });
  follow();
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == surface_) {
    switch (event->type()) {
      case QEvent::ParentChange:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DropShadow::follow() {
  QWidget* surface = surface_;
  QWidget* parent = surface ? surface->parentWidget() : nullptr;
  // Never a window of its own: without a parent to lie on, the shadow waits hidden.
  if (parentWidget() != parent) setParent(parent);
  // isHidden is true only for a surface hidden itself, not for one whose parent is not shown yet;
  // there the shadow appears along with the parent.
  if (!parent || surface->isHidden()) {
    hide();
    return;
  }
  // Siblings share a coordinate system, so the surface's geometry needs no mapping.
  setGeometry(shadow_extent(surface->geometry(), shadows_));
  stackUnder(surface);
  // Needed even if the shadow was visible before, because setParent hides a widget.
  show();
}

void DropShadow::paintEvent(QPaintEvent*) {
  if (!surface_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(surface_->geometry()).translated(-pos());
  // Only outside the surface: a shadow never shows through it.
  QPainterPath outside;
  outside.addRect(QRectF(rect()));
  QPainterPath inside;
  inside.addRoundedRect(box, radius_, radius_);
  p.setClipPath(outside.subtracted(inside));
  for (const auto& shadow : shadows_) paint_shadow(p, box, radius_, shadow);
}

}  // namespace kit

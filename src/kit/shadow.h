#pragma once

#include <QRectF>

#include "kit/style/text.h"

class QPainter;

namespace kit {

// Paints one drop shadow of a rounded box: the box moved by the offset, grown by the spread
// and softened over the blur radius in a few steps (no real blur: cheap and close enough
// at these small alphas).
void paint_shadow(QPainter& painter, const QRectF& box, qreal radius, const style::Shadow& shadow);

}  // namespace kit

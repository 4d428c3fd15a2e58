#pragma once

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <span>
#include <vector>

#include "kit/style/text.h"

class QPainter;

namespace kit {

// Paints one drop shadow of a rounded box: the box moved by the offset, grown by the spread
// and softened over the blur radius in a few steps (no real blur: cheap and close enough
// at these small alphas).
void paint_shadow(QPainter& painter, const QRectF& box, qreal radius, const style::Shadow& shadow);

// The rectangle a box and its shadows cover together.
QRect shadow_extent(const QRect& box, std::span<const style::Shadow> shadows);

// The drop shadows of a raised overlay (menu, tooltip) that sits in a layer of its own: a
// sibling just below the surface, covering the shadows' extent, that ignores the pointer.
// The surface keeps its own rectangle and hit area. It follows the surface's parent, place,
// visibility and stacking, and goes when the surface goes.
//
//   kit::DropShadow::attach(this, s.radius, s.shadows);  // in the surface's constructor
class DropShadow : public QWidget {
 public:
  static DropShadow* attach(QWidget* surface, qreal radius, std::span<const style::Shadow> shadows);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  DropShadow(QWidget* surface, qreal radius, std::span<const style::Shadow> shadows);
  void follow();

  QPointer<QWidget> surface_;
  qreal radius_;
  std::vector<style::Shadow> shadows_;
};

}  // namespace kit

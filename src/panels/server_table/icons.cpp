#include "panels/server_table/icons.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>

namespace panels::server_table {

namespace {

// Both icons are drawn on a 256-unit square.
QPainterPath shield_path() {
  QPainterPath shield;
  shield.moveTo(128, 14);
  shield.lineTo(226, 42);
  shield.lineTo(226, 118);
  shield.cubicTo(226, 178, 186, 220, 128, 244);
  shield.cubicTo(70, 220, 30, 178, 30, 118);
  shield.lineTo(30, 42);
  shield.closeSubpath();

  QPainterPath letters;
  letters.moveTo(46, 92);
  letters.lineTo(72, 162);
  letters.lineTo(98, 92);
  letters.moveTo(104, 162);
  letters.lineTo(128, 92);
  letters.lineTo(152, 162);
  letters.moveTo(114, 136);
  letters.lineTo(142, 136);
  // The C: the large arc of a radius-34 circle through (214, 104) and (214, 150), opening right.
  const double cx = 214 - std::sqrt(34.0 * 34.0 - 23.0 * 23.0);
  letters.arcMoveTo(QRectF(cx - 34, 127 - 34, 68, 68), 42.6);
  letters.arcTo(QRectF(cx - 34, 127 - 34, 68, 68), 42.6, 274.8);
  QPainterPathStroker stroker;
  stroker.setWidth(24);
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setCapStyle(Qt::FlatCap);
  return shield.subtracted(stroker.createStroke(letters));
}

QPainterPath lock_path() {
  QPainterPath body;
  body.addRoundedRect(QRectF(40, 88, 176, 136), 16, 16);
  QPainterPath shackle;
  shackle.moveTo(84, 96);
  shackle.lineTo(84, 72);
  shackle.arcTo(QRectF(84, 28, 88, 88), 180, -180);
  shackle.lineTo(172, 96);
  QPainterPathStroker stroker;
  stroker.setWidth(20);
  stroker.setCapStyle(Qt::FlatCap);
  return body.united(stroker.createStroke(shackle));
}

void paint_path(QPainter& painter, const QPainterPath& path, const QRectF& box,
                const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 256.0, box.height() / 256.0);
  painter.fillPath(path, color);
  painter.restore();
}

}  // namespace

void paint_vac_shield(QPainter& painter, const QRectF& box, const QColor& color) {
  static const QPainterPath path = shield_path();
  paint_path(painter, path, box, color);
}

void paint_lock(QPainter& painter, const QRectF& box, const QColor& color) {
  static const QPainterPath path = lock_path();
  paint_path(painter, path, box, color);
}

}  // namespace panels::server_table

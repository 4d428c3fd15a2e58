#include "panels/server_table/icons.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "kit/empty_state/icon.h"

namespace panels::server_table {

namespace {

// The shield is drawn on a 256-unit square.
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

void paint_path(QPainter& painter, const QPainterPath& path, const QRectF& box,
                const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 256.0, box.height() / 256.0);
  painter.fillPath(path, color);
  painter.restore();
}

using Look = std::tuple<QRgb, int, int>;  // colour, opacity in percent, scale in percent

Look look_of(const QColor& color, double opacity, qreal dpr) {
  return {color.rgba(), int(std::lround(opacity * 100)), int(std::lround(dpr * 100))};
}

template <typename Paint>
QPixmap render(QSizeF size, double opacity, qreal dpr, Paint paint) {
  QPixmap pixmap((size * dpr).toSize());
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setOpacity(opacity);
  paint(painter, QRectF(QPointF(0, 0), size));
  return pixmap;
}

}  // namespace

QPixmap vac_pixmap(const QColor& color, double opacity, qreal dpr) {
  static std::map<Look, QPixmap> cache;
  auto& slot = cache[look_of(color, opacity, dpr)];
  if (slot.isNull()) {
    slot = render(QSizeF(kVacPx, kVacPx), opacity, dpr,
                  [&](QPainter& p, const QRectF& box) { paint_vac_shield(p, box, color); });
  }
  return slot;
}

QPixmap lock_pixmap(const QColor& color, double opacity, qreal dpr) {
  static std::map<Look, QPixmap> cache;
  auto& slot = cache[look_of(color, opacity, dpr)];
  if (slot.isNull()) {
    slot = render(QSizeF(kLockPx, kLockPx), opacity, dpr,
                  [&](QPainter& p, const QRectF& box) { paint_lock(p, box, color); });
  }
  return slot;
}

QPixmap flag_pixmap(const QImage& flag, double opacity, qreal dpr) {
  // Images are never changed once made, so their cache key names one picture for good.
  static std::map<std::tuple<qint64, int, int>, QPixmap> cache;
  auto& slot =
      cache[{flag.cacheKey(), int(std::lround(opacity * 100)), int(std::lround(dpr * 100))}];
  if (slot.isNull() && !flag.isNull()) {
    slot =
        render(QSizeF(kFlagWidth, kFlagHeight), opacity, dpr, [&](QPainter& p, const QRectF& box) {
          p.setRenderHint(QPainter::SmoothPixmapTransform);
          p.drawImage(box, flag);
        });
  }
  return slot;
}

void paint_vac_shield(QPainter& painter, const QRectF& box, const QColor& color) {
  static const QPainterPath path = shield_path();
  paint_path(painter, path, box, color);
}

void paint_lock(QPainter& painter, const QRectF& box, const QColor& color) {
  // The bundled padlock glyph fills with the current colour; a renderer per colour, and only
  // a few colours are ever asked for.
  static std::map<QRgb, std::unique_ptr<QSvgRenderer>> renderers;
  auto& renderer = renderers[color.rgb()];
  if (!renderer) {
    QByteArray markup = kit::empty_state::bundled_icon(QStringLiteral("lock-fill"));
    markup.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    renderer = std::make_unique<QSvgRenderer>(markup);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * color.alphaF());
  renderer->render(&painter, box);
  painter.restore();
}

}  // namespace panels::server_table

namespace panels::server_table {

QPixmap image_pixmap(const std::filesystem::path& file, int width, int height, double opacity,
                     qreal dpr) {
  // Cached files never change under their name (the icon hash is part of it), so each is
  // decoded once; painting looks it up without allocating.
  struct Decoded {
    QImage image;
    std::map<std::tuple<int, int, int, int>, QPixmap> looks;
  };
  static std::map<std::string, Decoded, std::less<>> files;
  auto it = files.find(std::string_view(file.native()));
  if (it == files.end()) {
    it = files.emplace(file.native(), Decoded{QImage(QString::fromStdString(file.native())), {}})
             .first;
  }
  Decoded& decoded = it->second;
  if (decoded.image.isNull()) return {};
  auto& slot =
      decoded.looks[{width, height, int(std::lround(opacity * 100)), int(std::lround(dpr * 100))}];
  if (slot.isNull()) {
    slot = render(QSizeF(width, height), opacity, dpr, [&](QPainter& p, const QRectF& box) {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(box, decoded.image);
    });
  }
  return slot;
}

}  // namespace panels::server_table

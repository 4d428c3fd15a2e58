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
#include <utility>

#include "core/runtime/blocking.h"
#include "kit/empty_state/icon.h"
#include "services/game_icons/picture.h"
#include "services/services.h"
#include "services/spawn.h"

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

namespace {

// One file's picture at one size in device pixels, and the looks drawn from it.
struct Picture {
  enum class State { Loading, Ready, Refused };
  State state = State::Loading;
  QImage image;
  std::map<std::pair<int, int>, QPixmap> looks;  // opacity and scale in percent
};
using Sizes = std::map<std::pair<int, int>, Picture>;

// UI thread only. Cached files never change under their name (the icon hash is part of it),
// so each is read once per size; painting looks it up without allocating.
std::map<std::string, Sizes, std::less<>>& pictures() {
  static std::map<std::string, Sizes, std::less<>> files;
  return files;
}

Picture* find_picture(const std::filesystem::path& file, QSize pixels) {
  auto& files = pictures();
  auto it = files.find(std::string_view(file.native()));
  if (it == files.end()) return nullptr;
  auto size = it->second.find({pixels.width(), pixels.height()});
  return size == it->second.end() ? nullptr : &size->second;
}

using Loaded = qlm_core::Result<QImage, std::string>;

asio::awaitable<Loaded> load_off_thread(qlm_core::runtime::Runtime& runtime,
                                        std::filesystem::path file, QSize pixels) {
  auto job = [file = std::move(file), pixels] {
    return services::game_icons::load_icon(file, pixels);
  };
  co_return co_await qlm_core::runtime::blocking(runtime.blocking_pool(), std::move(job));
}

// Pictures that arrive together are announced once.
void announce() {
  static bool pending = false;
  if (std::exchange(pending, true)) return;
  QMetaObject::invokeMethod(
      picture_notices(),
      [] {
        pending = false;
        picture_notices()->notify();
      },
      Qt::QueuedConnection);
}

void arrived(const std::filesystem::path& file, QSize pixels, std::optional<Loaded> loaded) {
  Picture* picture = find_picture(file, pixels);
  if (!picture) return;
  if (loaded && loaded->ok()) {
    picture->image = std::move(**loaded);
    picture->state = Picture::State::Ready;
  } else {
    picture->state = Picture::State::Refused;
  }
  announce();
}

// Starts reading a picture on the blocking pool; false when there is no hub to read it on.
bool load(const std::filesystem::path& file, QSize pixels) {
  if (!services::ServicesGlobal::has()) return false;
  auto task = load_off_thread(services::services()->runtime(), file, pixels);
  services::spawn<Loaded>(
      picture_notices(), std::move(task),
      [file, pixels](std::optional<Loaded> loaded) { arrived(file, pixels, std::move(loaded)); });
  return true;
}

}  // namespace

ui::Entity* picture_notices() {
  // Never deleted: a late picture may arrive while static objects go at exit.
  static ui::Entity* const notices = new ui::Entity;
  return notices;
}

QImage kept_picture(const std::filesystem::path& file, QSize pixels) {
  const Picture* picture = find_picture(file, pixels);
  return picture && picture->state == Picture::State::Ready ? picture->image : QImage();
}

QPixmap image_pixmap(const std::filesystem::path& file, int width, int height, double opacity,
                     qreal dpr) {
  const QSize pixels = (QSizeF(width, height) * dpr).toSize();
  if (pixels.isEmpty()) return {};
  Picture* picture = find_picture(file, pixels);
  if (!picture) {
    auto& sizes = pictures()[file.native()];
    picture = &sizes[{pixels.width(), pixels.height()}];
    if (!load(file, pixels)) {
      // Nothing can read it yet; a later paint asks again.
      sizes.erase({pixels.width(), pixels.height()});
      if (sizes.empty()) pictures().erase(file.native());
      return {};
    }
  }
  if (picture->state != Picture::State::Ready) return {};
  auto& slot = picture->looks[{int(std::lround(opacity * 100)), int(std::lround(dpr * 100))}];
  if (slot.isNull()) {
    slot = render(QSizeF(width, height), opacity, dpr, [&](QPainter& p, const QRectF& box) {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(box, picture->image);
    });
  }
  return slot;
}

}  // namespace panels::server_table

#include "kit/empty_state/icon.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

#include "kit/style/empty_state.h"

// Resources of a static library are registered by hand.
static void init_kit_icons() {
  static const bool done = [] {
    Q_INIT_RESOURCE(kit_icons);
    return true;
  }();
  (void)done;
}

namespace kit::empty_state {

namespace {

// Image icons can be files from elsewhere (a cached game icon), where a few bytes may declare
// a picture of gigabytes: the declared size is read first, and a picture is decoded straight
// to the size it is drawn at.
constexpr int kMaxImageSide = 1024;

QImage read_image(const QString& path, QSize pixels) {
  QImageReader reader(path);
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.width() > kMaxImageSide ||
      declared.height() > kMaxImageSide) {
    return {};
  }
  if (!pixels.isEmpty()) reader.setScaledSize(pixels);
  return reader.read();
}

class IconView : public QWidget {
 public:
  IconView(EmptyIcon icon, float side, QColor color, QWidget* parent)
      : QWidget(parent), icon_(std::move(icon)), color_(color) {
    setObjectName(QStringLiteral("empty-icon"));
    const int s = qRound(icon_side(icon_, side));
    setFixedSize(s, s);
    if (auto* svg = std::get_if<SvgIcon>(&icon_)) {
      // The markup's current colour takes the icon colour.
      QByteArray markup = svg->markup;
      markup.replace("currentColor", color_.name(QColor::HexRgb).toLatin1());
      renderer_.load(markup);
    } else {
      image_ = read_image(std::get<ImageIcon>(icon_).path,
                          (QSizeF(size()) * devicePixelRatioF()).toSize());
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (std::holds_alternative<SvgIcon>(icon_)) {
      if (color_.alpha() < 255) p.setOpacity(color_.alphaF());
      renderer_.render(&p, QRectF(rect()));
    } else if (!image_.isNull()) {
      p.drawImage(QRectF(rect()), image_);
    }
  }

 private:
  EmptyIcon icon_;
  QColor color_;
  QSvgRenderer renderer_;
  QImage image_;
};

}  // namespace

float icon_side(const EmptyIcon& icon, float side) {
  if (auto* image = std::get_if<ImageIcon>(&icon)) {
    return std::min(image->size, side + style::kEmptyState.image_extra);
  }
  return side;
}

QWidget* icon_element(const EmptyIcon& icon, float side, QColor color, QWidget* parent) {
  return new IconView(icon, side, color, parent);
}

QByteArray bundled_icon(const QString& name) {
  init_kit_icons();
  QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace kit::empty_state

/*
 * Cuts a PNG badge down to its visible part and returns it as a square PNG. crop_badge checks the
 * size, decodes to RGBA, finds the box around the pixels that are opaque enough, and centres that
 * box on a transparent square through blend. Refused or undecodable input and a failed encode come
 * back as a FetchError.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

#include "services/game_icons/steam.h"

namespace services::game_icons {

namespace {

constexpr int kMaxSide = 256;
constexpr int kVisibleAlpha = 16;  // fainter pixels do not widen the box

// Source-over on straight (not premultiplied) colour, in floating point, truncated back.
void blend(uchar* dst, const uchar* src) {
  const int sa = src[3];
  if (sa == 0) return;
  if (sa == 255) {
    std::copy(src, src + 4, dst);
    return;
  }
  const double as = sa / 255.0;
  const double ad = dst[3] / 255.0;
  // Cannot be 0, since a fully transparent source has returned already, so the division below is
  // defined.
  const double ao = as + ad * (1.0 - as);
  for (int c = 0; c < 3; ++c) {
    const double co = (src[c] / 255.0 * as + dst[c] / 255.0 * ad * (1.0 - as)) / ao;
    dst[c] = static_cast<uchar>(std::clamp(co * 255.0, 0.0, 255.0));
  }
  dst[3] = static_cast<uchar>(std::clamp(ao * 255.0, 0.0, 255.0));
}

}  // namespace

qlm_core::Result<std::string, FetchError> crop_badge(std::string_view bytes) {
  // Wraps the caller's bytes without copying them, so they must stay valid until the image is
  // decoded.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  // The header alone tells the size: an oversized badge is refused without decoding it.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
    return FetchError{"badge too large"};
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return FetchError{"not a PNG: " + reader.errorString().toLower().toStdString()};
  }
  // Checked again because a header that gives no valid size passes the first test.
  if (image.width() > kMaxSide || image.height() > kMaxSide) return FetchError{"badge too large"};
  image = image.convertToFormat(QImage::Format_RGBA8888);

  // The box starts inside out, so the first visible pixel sets all four edges and right stays -1
  // if there is none.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (line[x * 4 + 3] > kVisibleAlpha) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return FetchError{"empty badge"};
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  const int side = std::max(width, height);
  QImage square(side, side, QImage::Format_RGBA8888);
  square.fill(Qt::transparent);
  // An odd remainder goes to the right or bottom: a box 10 wide and 13 high gets ox 1, leaving 2
  // columns on the right.
  const int ox = (side - width) / 2;
  const int oy = (side - height) / 2;
  for (int y = 0; y < height; ++y) {
    const uchar* src = image.constScanLine(top + y) + left * 4;
    uchar* dst = square.scanLine(oy + y) + ox * 4;
    for (int x = 0; x < width; ++x) blend(dst + x * 4, src + x * 4);
  }

  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "png");
  if (!writer.write(square)) return FetchError{writer.errorString().toStdString()};
  return std::string(png.constData(), std::size_t(png.size()));
}

}  // namespace services::game_icons

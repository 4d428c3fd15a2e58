#pragma once

// JPEG bytes for icon tests: plain and progressive pictures, and small files whose frame
// header claims a picture far larger than the bytes hold.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <string>

namespace test_support {

// A solid `color` picture of side x side pixels as JPEG.
inline std::string jpeg_of(QColor color, int side, bool progressive = false) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.setQuality(90);
  writer.write(image);
  return bytes.toStdString();
}

// The same bytes with the size in the frame header (baseline FF C0 or progressive FF C2)
// replaced; the picture data stays that of the small picture.
inline std::string claiming(std::string jpeg, int width, int height) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  // Segment by segment from after the start marker, up to the frame header.
  for (std::size_t at = 2; at + 9 < jpeg.size() && b(at) == 0xFF;
       at += 2 + (std::size_t(b(at + 2)) << 8 | b(at + 3))) {
    if (b(at + 1) == 0xC0 || b(at + 1) == 0xC2) {
      jpeg[at + 5] = char(height >> 8);
      jpeg[at + 6] = char(height & 0xFF);
      jpeg[at + 7] = char(width >> 8);
      jpeg[at + 8] = char(width & 0xFF);
      return jpeg;
    }
  }
  return {};
}

}  // namespace test_support

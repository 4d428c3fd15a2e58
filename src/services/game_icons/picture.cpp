/*
 * Vets icon pictures by the size their header declares and decodes those that pass. One entry
 * point judges bytes already in memory and decodes nothing; the other opens a file, has read check
 * format, size and content in that order, and deletes the file when read refuses it.
 */
#include "services/game_icons/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <system_error>

namespace services::game_icons {

namespace {

bool too_large(QSize declared) {
  return declared.width() > kMaxIconSide || declared.height() > kMaxIconSide;
}

qlm_core::Result<QImage, std::string> read(QIODevice& device, QSize size) {
  QImageReader reader(&device);
  const QByteArray format = reader.format();
  if (format != "jpeg" && format != "png") return std::string("not a JPEG or PNG picture");
  // The header alone tells the size; nothing is decoded for a picture past the limit, and
  // one whose header gives no size is not decoded either.
  const QSize declared = reader.size();
  if (!declared.isValid()) return std::string("no picture size");
  if (too_large(declared)) return std::string("icon too large");
  // An invalid or empty size keeps the picture's own dimensions. Otherwise the result is exactly
  // size, so a 64x32 picture asked for at 16x16 is squeezed, not cropped.
  if (size.isValid() && !size.isEmpty()) reader.setScaledSize(size);
  QImage image = reader.read();
  if (image.isNull()) return "not a picture: " + reader.errorString().toLower().toStdString();
  return image;
}

}  // namespace

std::optional<std::string> oversized(std::string_view bytes) {
  // No copy is made: data only borrows the caller's bytes, which must stay alive until this
  // function returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  if (declared.isValid() && too_large(declared)) return std::string("icon too large");
  return std::nullopt;
}

qlm_core::Result<QImage, std::string> load_icon(const std::filesystem::path& file, QSize size) {
  QFile device(QString::fromStdString(file.native()));
  // A file that cannot be opened is left in place; the removal below follows a refusal by read.
  if (!device.open(QIODevice::ReadOnly)) return std::string("cannot be read");
  auto picture = read(device, size);
  device.close();
  if (!picture) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return picture;
}

}  // namespace services::game_icons

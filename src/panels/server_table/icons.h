#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <filesystem>

namespace panels::server_table {

// The built-in VAC shield with the letters knocked out, filled in `color`.
void paint_vac_shield(QPainter& painter, const QRectF& box, const QColor& color);
// The filled padlock glyph of password-protected servers, from the bundled icons.
void paint_lock(QPainter& painter, const QRectF& box, const QColor& color);

// The same icons and the flags as cell images: `px` logical pixels square (flags 16 by 11),
// tinted and faded to `opacity`. A handful of looks exist, so each is drawn once and kept.
QPixmap vac_pixmap(const QColor& color, double opacity, qreal dpr);
QPixmap lock_pixmap(const QColor& color, double opacity, qreal dpr);
QPixmap flag_pixmap(const QImage& flag, double opacity, qreal dpr);
// An image file drawn at width by height logical pixels, decoded once per file; null when
// the file cannot be read as an image.
QPixmap image_pixmap(const std::filesystem::path& file, int width, int height, double opacity,
                     qreal dpr);

inline constexpr int kVacPx = 14;
inline constexpr int kLockPx = 12;
inline constexpr int kGamePx = 16;
inline constexpr int kFlagWidth = 16;
inline constexpr int kFlagHeight = 11;

}  // namespace panels::server_table

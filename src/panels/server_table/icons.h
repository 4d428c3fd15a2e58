#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <filesystem>

#include "ui/entity.h"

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
// An image file drawn at width by height logical pixels. Its picture is read once per file
// and size on the services hub's blocking pool, decoded straight to the drawn size, and only
// that small picture is kept; null while it loads and for a file refused as an icon
// (services::game_icons::load_icon). picture_notices() changes when a picture arrives.
QPixmap image_pixmap(const std::filesystem::path& file, int width, int height, double opacity,
                     qreal dpr);
// Changes once for every batch of pictures that image_pixmap has read since the last change.
ui::Entity* picture_notices();
// The picture kept for a file at a size in device pixels; null while none is.
QImage kept_picture(const std::filesystem::path& file, QSize pixels);

inline constexpr int kVacPx = 14;
inline constexpr int kLockPx = 12;
inline constexpr int kGamePx = 16;
inline constexpr int kFlagWidth = 16;
inline constexpr int kFlagHeight = 11;

}  // namespace panels::server_table

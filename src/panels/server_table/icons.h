#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace panels::server_table {

// The built-in VAC shield with the letters knocked out, filled in `color`.
void paint_vac_shield(QPainter& painter, const QRectF& box, const QColor& color);
// The filled padlock of password-protected servers.
void paint_lock(QPainter& painter, const QRectF& box, const QColor& color);

}  // namespace panels::server_table

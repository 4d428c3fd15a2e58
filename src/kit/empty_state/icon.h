#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <variant>

namespace kit::empty_state {

// SVG markup embedded in the application; its strokes and fills use the current colour.
struct SvgIcon {
  QByteArray markup;
};
// An image file with a preferred size in px; drawn untinted.
struct ImageIcon {
  QString path;
  float size = 0;
};
using EmptyIcon = std::variant<SvgIcon, ImageIcon>;

// The drawn icon of an empty state: SVG markup side × side in `color`, or an image as a
// square of min(preferred size, side + `image_extra`).
QWidget* icon_element(const EmptyIcon& icon, float side, QColor color, QWidget* parent = nullptr);

// The side an icon is drawn at for a given side of its variant.
float icon_side(const EmptyIcon& icon, float side);

// Bundled icons (SVG markup from the assets folder), for the panels' empty states.
QByteArray bundled_icon(const QString& name);

}  // namespace kit::empty_state

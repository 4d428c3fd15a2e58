#pragma once

#include <QString>

#include "kit/style/scrollbar.h"

class QScrollArea;

namespace kit::scrollbar {

class Scrollbar;

// Puts the kit's overlay scrollbar over a QScrollArea in place of the native one: it follows
// the area's offset, content and size, and a click or drag on it scrolls the area. The area
// owns it.
//   auto* bar = kit::scrollbar::overlay_scrollbar(area, "info-scrollbar");
Scrollbar* overlay_scrollbar(QScrollArea* area, const QString& id,
                             const style::ScrollbarStyle& style = style::kScrollbar);

}  // namespace kit::scrollbar

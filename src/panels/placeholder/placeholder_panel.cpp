/*
 * Fills its area with one colour and centres the caption on it, also giving the caption as
 * accessible name because painted text is invisible to assistive tools.
 */
#include "panels/placeholder/placeholder_panel.h"

#include <QPainter>

#include "kit/style/palette.h"

namespace panels {

PlaceholderPanel::PlaceholderPanel(const QString& id, const QString& caption, QColor background,
                                   QWidget* parent)
    : QWidget(parent), caption_(caption), background_(background) {
  setObjectName(id);
  setAccessibleName(caption);
}

void PlaceholderPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  QFont font(kit::style::palette::kSans);
  // Pixels rather than points, so font DPI does not scale it.
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(kit::style::palette::kPlaceholder);
  painter.drawText(rect(), Qt::AlignCenter, caption_);
}

}  // namespace panels

/*
 * Draws a label by hand around one flag, cut_, that says whether the text fits. set() and
 * resizeEvent() both call sync_cut(), since a new text or a new width can start or end the
 * cutting; the tooltip, the mouse attribute and the accessible description follow from the flag.
 * Painting works out the shortened text afresh through shown_text().
 */
#include "panels/source_strip/status_label.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include "kit/tooltip/hover.h"

namespace panels::source_strip {

StatusLabel::StatusLabel(const QString& id, const kit::style::Font& font, QWidget* parent)
    : QWidget(parent), font_(font.qfont()) {
  setObjectName(id);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The callback reads the flag and text of the moment, so later set() calls need no new tooltip.
  kit::tooltip::whole_text_tooltip(this, [this]() -> std::optional<QString> {
    return cut_ ? std::optional(text_) : std::nullopt;
  });
}

QString StatusLabel::shown_text() const {
  return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
}

void StatusLabel::sync_cut() {
  const bool cut = !text_.isEmpty() && shown_text() != text_;
  // Only a cut text takes the pointer, for its tooltip.
  if (cut != cut_) setAttribute(Qt::WA_TransparentForMouseEvents, !cut);
  cut_ = cut;
  const QString description = cut ? text_ : QString();
  if (accessibleDescription() != description) setAccessibleDescription(description);
}

void StatusLabel::resizeEvent(QResizeEvent*) {
  sync_cut();
}

void StatusLabel::set(QString text, QColor color) {
  if (text == text_ && color == color_) return;
  const bool resized = text.isEmpty() != text_.isEmpty() || text.size() != text_.size();
  text_ = std::move(text);
  color_ = std::move(color);
  setAccessibleName(text_);
  if (resized) updateGeometry();
  sync_cut();
  update();
}

QSize StatusLabel::sizeHint() const {
  QFontMetricsF m(font_);
  // Rounded up: an advance of 50.2 asks for 51 px, so the fraction does not cost the text its end.
  return QSize(qCeil(m.horizontalAdvance(text_)), qCeil(m.height()));
}

void StatusLabel::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setFont(font_);
  p.setPen(color_);
  p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown_text());
}

}  // namespace panels::source_strip

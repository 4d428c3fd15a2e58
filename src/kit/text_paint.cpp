/*
 * Remembers text widths and elided strings in one short list, so a repeated question costs a
 * linear scan instead of shaping the text again. Both kinds of result share the list and are told
 * apart by the stored width, where -1 marks an advance.
 */
#include "kit/text_paint.h"

#include <QFontMetricsF>

namespace kit {

const TextPaint::Measure* TextPaint::find(const QFont& font, const QString& text,
                                          qreal width) const {
  for (const auto& m : measures_) {
    if (m.width == width && m.text == text && m.font == font) return &m;
  }
  return nullptr;
}

TextPaint::Measure& TextPaint::add(Measure measure) {
  // Clearing drops all entries at once, so a pointer from find or a reference from add holds only
  // until the next add.
  if (measures_.size() >= kLimit) measures_.clear();
  measures_.push_back(std::move(measure));
  return measures_.back();
}

qreal TextPaint::advance(const QFont& font, const QString& text) {
  if (const auto* m = find(font, text, -1)) return m->advance;
  const qreal w = QFontMetricsF(font).horizontalAdvance(text);
  return add({font, text, -1, w, {}}).advance;
}

QString TextPaint::elided(const QFont& font, const QString& text, qreal width) {
  // A negative width would read as an advance.
  if (width < 0) return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
  if (const auto* m = find(font, text, width)) return m->elided;
  QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
  return add({font, text, width, 0, std::move(shown)}).elided;
}

}  // namespace kit

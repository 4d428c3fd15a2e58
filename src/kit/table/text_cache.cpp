#include "kit/table/text_cache.h"

#include <QFontMetrics>
#include <QPainter>

namespace kit::table {

namespace {

// Texts a single line would show differently from a laid-out paragraph.
bool has_line_break(const QString& text) {
  for (QChar c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      return true;
    }
  }
  return false;
}

}  // namespace

size_t qHash(const TextCache::Key& key, size_t seed) {
  return qHashMulti(seed, key.text, key.font, key.elide_width);
}

void TextCache::draw(QPainter& painter, const QRectF& box, Qt::Alignment align, const QString& text,
                     bool elide) {
  const int flags = int(align) | Qt::TextSingleLine;
  if (has_line_break(text)) {
    const QString shown =
        elide ? painter.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width())) : text;
    painter.drawText(box, flags, shown);
    return;
  }
  // QFont::key() builds a text each call; cells of one row mostly share a font.
  const QFont& font = painter.font();
  if (font_key_.isEmpty() || !(font == last_font_)) {
    last_font_ = font;
    font_key_ = font.key();
  }
  Key key{text, font_key_, elide ? int(box.width()) : -1};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kLimit) entries_.clear();
    const QString shown =
        elide ? painter.fontMetrics().elidedText(text, Qt::ElideRight, key.elide_width) : text;
    QStaticText laid_out(shown);
    laid_out.setTextFormat(Qt::PlainText);
    laid_out.setPerformanceHint(QStaticText::AggressiveCaching);
    laid_out.prepare(QTransform(), painter.font());
    it = entries_.insert(std::move(key), std::move(laid_out));
  }
  const QSizeF size = it->size();
  qreal x = box.left();
  if (align & Qt::AlignRight) {
    x = box.right() - size.width();
  } else if (align & Qt::AlignHCenter) {
    x = box.left() + (box.width() - size.width()) / 2;
  }
  const qreal y = box.top() + (box.height() - size.height()) / 2;
  painter.drawStaticText(QPointF(x, y), *it);
}

}  // namespace kit::table

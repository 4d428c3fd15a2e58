#include "kit/table/text_cache.h"

#include <QFontMetrics>
#include <QPainter>

namespace kit::table {

namespace {}  // namespace

// Texts a single line would show differently from a laid-out paragraph.
bool TextCache::single_line(const QString& text) {
  for (QChar c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      return false;
    }
  }
  return true;
}

int TextCache::font_slot(const QFont& font) {
  if (last_slot_ >= 0 && fonts_[std::size_t(last_slot_)] == font) return last_slot_;
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i] == font) return last_slot_ = int(i);
  }
  fonts_.push_back(font);
  return last_slot_ = int(fonts_.size() - 1);
}

size_t qHash(const TextCache::Key& key, size_t seed) {
  return qHashMulti(seed, key.text, key.font, key.elide_width);
}

void TextCache::draw(QPainter& painter, const QRectF& box, Qt::Alignment align, const QString& text,
                     bool elide) {
  const int flags = int(align) | Qt::TextSingleLine;
  if (!single_line(text)) {
    const QString shown =
        elide ? painter.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width())) : text;
    painter.drawText(box, flags, shown);
    return;
  }
  int slot = font_slot(painter.font());
  Key key{text, slot, elide ? int(box.width()) : -1};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kLimit) {
      clear();
      slot = key.font = font_slot(painter.font());
    }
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

#include "kit/table/text_cache.h"

#include <QFontMetrics>
#include <QPainter>

namespace kit::table {

namespace {

// More fonts than this start the cache afresh; a table uses a handful.
constexpr std::size_t kFontLimit = 64;

// Texts whose laid-out width is the width eliding measures: no tabs, no soft hyphens, no
// controls and no trailing space (a line leaves those out of its width).
bool plain_width(const QString& text) {
  if (text.isEmpty() || text.back() == u' ') return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u >= 0x250) return false;
  }
  return true;
}

QStaticText laid_out(const QString& text, const QFont& font) {
  QStaticText out(text);
  out.setTextFormat(Qt::PlainText);
  out.setPerformanceHint(QStaticText::AggressiveCaching);
  out.prepare(QTransform(), font);
  return out;
}

}  // namespace

// Texts a single line would show differently from a laid-out paragraph.
bool TextCache::single_line(const QString& text) {
  for (QChar c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      return false;
    }
  }
  return true;
}

void TextCache::clear() {
  entries_.clear();
  old_ = {};
  fonts_.clear();
  last_slot_ = -1;
}

int TextCache::font_slot(const QFont& font) {
  if (last_slot_ >= 0 && fonts_[std::size_t(last_slot_)] == font) return last_slot_;
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i] == font) return last_slot_ = int(i);
  }
  if (fonts_.size() >= kFontLimit) clear();
  fonts_.push_back(font);
  return last_slot_ = int(fonts_.size() - 1);
}

size_t qHash(const TextCache::Key& key, size_t seed) {
  return qHashMulti(seed, key.text, key.font, key.elide_width);
}

void TextCache::drop_old() {
  if (old_.isEmpty()) return;
  // Only this loop erases from old_, so drop_at_ stays valid between calls.
  for (int i = 0; i < kDropPerCall && drop_at_ != old_.end(); ++i) drop_at_ = old_.erase(drop_at_);
  if (drop_at_ == old_.end()) old_ = {};
}

const QStaticText& TextCache::layout(const QFont& font, const QString& text, int elide_width) {
  drop_old();
  Key key{text, font_slot(font), elide_width};
  if (auto it = entries_.find(key); it != entries_.end()) return *it;
  if (entries_.size() >= kLimit / 2) {
    // Whatever is still old is dropped now; at the usual rates it is gone long before.
    old_ = std::move(entries_);
    entries_ = {};
    drop_at_ = old_.begin();
  }
  if (auto it = old_.constFind(key); it != old_.cend()) return *entries_.insert(key, *it);
  ++made_;
  QStaticText out = laid_out(text, font);
  // Eliding shapes the text again; a text that fits as laid out is left as it is.
  if (elide_width >= 0 && !(plain_width(text) && out.size().width() <= elide_width)) {
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, elide_width);
    if (shown != text) out = laid_out(shown, font);
  }
  return *entries_.insert(std::move(key), std::move(out));
}

void TextCache::prepare(const QFont& font, qreal width, const QString& text, bool elide) {
  if (text.isEmpty() || !single_line(text)) return;
  layout(font, text, elide ? int(width) : -1);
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
  const QStaticText& shown = layout(painter.font(), text, elide ? int(box.width()) : -1);
  const QSizeF size = shown.size();
  qreal x = box.left();
  if (align & Qt::AlignRight) {
    x = box.right() - size.width();
  } else if (align & Qt::AlignHCenter) {
    x = box.left() + (box.width() - size.width()) / 2;
  }
  const qreal y = box.top() + (box.height() - size.height()) / 2;
  painter.drawStaticText(QPointF(x, y), shown);
}

}  // namespace kit::table

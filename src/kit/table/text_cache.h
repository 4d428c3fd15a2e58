#pragma once

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <cstddef>
#include <vector>

class QPainter;

namespace kit::table {

// Cell texts laid out once and drawn from the layout afterwards. Shaping a text costs several
// microseconds and a table repaints every visible cell each frame; most cell texts (maps,
// player counts, names) repeat across rows, so even rows never seen before mostly hit.
class TextCache {
 public:
  // Draws `text` as QPainter::drawText(box, align | Qt::TextSingleLine, text) does, in the
  // painter's font and pen; with `elide` the text is first cut to the box's width with an
  // ellipsis at the right.
  void draw(QPainter& painter, const QRectF& box, Qt::Alignment align, const QString& text,
            bool elide);

  std::size_t size() const { return static_cast<std::size_t>(entries_.size()); }
  void clear() {
    entries_.clear();
    fonts_.clear();
    last_slot_ = -1;
  }
  // Whether `text` draws the same as one line: draw() passes a text with a line break on to
  // QPainter::drawText.
  static bool single_line(const QString& text);

  // More entries than this empties the cache before the next one is added.
  static constexpr qsizetype kLimit = 8192;

  struct Key {
    QString text;
    int font = 0;  // index into fonts_
    int elide_width = -1;
    bool operator==(const Key&) const = default;
  };

 private:
  // The slot of `font` in fonts_, added when new. Cells of a table use a handful of fonts,
  // so a short search beats building QFont::key() for each text.
  int font_slot(const QFont& font);

  QHash<Key, QStaticText> entries_;
  std::vector<QFont> fonts_;
  int last_slot_ = -1;
};

size_t qHash(const TextCache::Key& key, size_t seed = 0);

}  // namespace kit::table

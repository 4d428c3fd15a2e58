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
  // Lays out what draw() would for a box `width` wide without drawing, so a later draw finds
  // it ready. `font` is the painter's font as a painter holds it: QFont(font, device).
  void prepare(const QFont& font, qreal width, const QString& text, bool elide);

  // Layouts held now, in both generations.
  std::size_t size() const { return static_cast<std::size_t>(entries_.size() + old_.size()); }
  // Layouts made since the start: each is a text shaped because no held one matched.
  std::size_t made() const { return made_; }
  void clear();
  // Whether `text` draws the same as one line: draw() passes a text with a line break on to
  // QPainter::drawText.
  static bool single_line(const QString& text);

  // At most this many layouts are held. The newest half is kept as it is; when it fills up
  // it becomes the old half, whose entries move back on use and are otherwise dropped a few
  // per call, so no single paint pays for freeing thousands of them.
  static constexpr qsizetype kLimit = 8192;
  // Old entries dropped per draw or prepare.
  static constexpr int kDropPerCall = 4;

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
  const QStaticText& layout(const QFont& font, const QString& text, int elide_width);
  void drop_old();

  QHash<Key, QStaticText> entries_;
  QHash<Key, QStaticText> old_;
  // The next old entry to drop.
  QHash<Key, QStaticText>::iterator drop_at_;
  std::vector<QFont> fonts_;
  int last_slot_ = -1;
  std::size_t made_ = 0;
};

size_t qHash(const TextCache::Key& key, size_t seed = 0);

}  // namespace kit::table

#pragma once

#include <QFont>
#include <QString>
#include <vector>

namespace kit {

// A control's text measures, taken once while its texts and fonts stay the same. The window
// repaints every control each frame; measuring the same captions again shapes them each time.
class TextPaint {
 public:
  // QFontMetricsF(font).horizontalAdvance(text).
  qreal advance(const QFont& font, const QString& text);
  // QFontMetricsF(font).elidedText(text, Qt::ElideRight, width).
  QString elided(const QFont& font, const QString& text, qreal width);

  // More remembered measures than this start afresh.
  static constexpr std::size_t kLimit = 32;

 private:
  struct Measure {
    QFont font;
    QString text;
    qreal width = -1;  // the elided width; -1 for an advance
    qreal advance = 0;
    QString elided;
  };
  const Measure* find(const QFont& font, const QString& text, qreal width) const;
  Measure& add(Measure measure);

  std::vector<Measure> measures_;
};

}  // namespace kit

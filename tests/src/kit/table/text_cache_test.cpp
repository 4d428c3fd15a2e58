/*
 * Checks a text layout cache by drawing each sample twice, once through the cache and once with
 * QPainter::drawText, and comparing the images pixel by pixel. The render helper sets up identical
 * painters for both ways, so a difference can only come from the text drawing itself. Two counters
 * show the caching: size() for the layouts held and made() for the layouts built, which tells a
 * hit from a rebuild. Preparing a layout ahead of time must lead to the same picture without
 * building another.
 */
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kit/table/text_cache.h"
#include "support/kit_fixture.h"

namespace {

using kit::table::TextCache;

struct Case {
  const char* text;
  Qt::Alignment align;
  QRectF box;
  bool elide;
};

QImage render(const Case& c, TextCache* cache, int weight = 400) {
  QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x18, 0x18, 0x1b));
  QPainter p(&image);
  QFont font;
  font.setPixelSize(12);
  font.setWeight(QFont::Weight(weight));
  p.setFont(font);
  p.setPen(QColor(0xfa, 0xfa, 0xfa));
  p.setClipRect(c.box);
  const QString text = QString::fromUtf8(c.text);
  if (cache) {
    cache->draw(p, c.box, c.align, text, c.elide);
  } else {
    // The reference cuts at whole pixels, as the cast drops the fraction: a box 90.7 wide elides
    // at 90. The cache has to cut at the same place to match.
    const QString shown =
        c.elide ? p.fontMetrics().elidedText(text, Qt::ElideRight, int(c.box.width())) : text;
    // TextSingleLine makes drawText treat a line break as a space, which is what the sample with
    // two lines relies on.
    p.drawText(c.box, int(c.align) | Qt::TextSingleLine, shown);
  }
  return image;
}

TEST(TextCache, DrawsWhatDrawTextDraws) {
  const Case cases[] = {
      {"Northside Pro [EU]", Qt::AlignLeft | Qt::AlignVCenter, QRectF(10, 7.5, 200, 22), false},
      {"21 (3)/24", Qt::AlignRight | Qt::AlignVCenter, QRectF(3.25, 20, 120.5, 22), false},
      {"de", Qt::AlignHCenter | Qt::AlignVCenter, QRectF(0, 0, 41, 22), false},
      {"Wild Public | Since 2009 and a long tail", Qt::AlignLeft | Qt::AlignVCenter,
       QRectF(12, 30.75, 90, 22), true},
      {"two\nlines", Qt::AlignLeft | Qt::AlignVCenter, QRectF(0, 0, 200, 22), false},
  };
  TextCache cache;
  for (const Case& c : cases) {
    EXPECT_EQ(render(c, &cache), render(c, nullptr)) << c.text;
    // Drawn again from the cache.
    EXPECT_EQ(render(c, &cache), render(c, nullptr)) << c.text;
  }
}

TEST(TextCache, KeepsOneLayoutPerTextFontAndElidedWidth) {
  TextCache cache;
  const Case name{"Legends Zombie #2", Qt::AlignLeft | Qt::AlignVCenter, QRectF(0, 0, 200, 22),
                  false};
  render(name, &cache);
  render(name, &cache);
  EXPECT_EQ(cache.size(), 1u);
  render(name, &cache, 600);  // another weight is another font
  EXPECT_EQ(cache.size(), 2u);
  // A cut text depends on its width, so widths 40 and 60 each add a layout beside the uncut one:
  // the size goes from 2 to 3 to 4.
  Case narrow = name;
  narrow.box.setWidth(40);
  narrow.elide = true;
  const QImage cut = render(narrow, &cache);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cut, render(narrow, nullptr));
  narrow.box.setWidth(60);
  EXPECT_EQ(render(narrow, &cache), render(narrow, nullptr));
  EXPECT_EQ(cache.size(), 4u);
}

TEST(TextCache, HoldsAtMostItsLimitAndKeepsTheTextsInUse) {
  TextCache cache;
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  const QString kept = QStringLiteral("kept");
  cache.draw(p, QRectF(0, 0, 10, 10), Qt::AlignLeft, kept, false);
  std::size_t most = 0;
  std::size_t missed = 0;
  // Three times the limit in distinct numbers forces old layouts out, while the kept text is drawn
  // again at every 64th step. Recent use has to protect it, not the order in which it came in.
  for (qsizetype i = 0; i < 3 * TextCache::kLimit; ++i) {
    cache.draw(p, QRectF(0, 0, 10, 10), Qt::AlignLeft, QString::number(i), false);
    most = std::max(most, cache.size());
    if (i % 64 == 0) {
      // The difference is 0 when the layout was still held and 1 when it had to be built again.
      const std::size_t made = cache.made();
      cache.draw(p, QRectF(0, 0, 10, 10), Qt::AlignLeft, kept, false);
      missed += cache.made() - made;
    }
  }
  EXPECT_LE(most, std::size_t(TextCache::kLimit));
  // A cache that threw out nearly everything early would meet the limit as well; this demands that
  // it fills beyond half.
  EXPECT_GT(most, std::size_t(TextCache::kLimit / 2));
  EXPECT_EQ(missed, 0u);
  // Texts not drawn for a while go.
  const std::size_t made = cache.made();
  // The text "0" was drawn once, at the very start of the loop, so it has to be laid out anew.
  cache.draw(p, QRectF(0, 0, 10, 10), Qt::AlignLeft, QStringLiteral("0"), false);
  EXPECT_EQ(cache.made(), made + 1);
}

// Eliding at, just under and just over a text's own width cuts it where drawText does,
// plain texts and those whose laid-out width leaves something out alike.
TEST(TextCache, ElidesExactlyWhereDrawTextDoes) {
  const char* texts[] = {"107, \u00d8109",
                         "21 (3)/24",
                         "Carpathia Deathmatch | Since 2009",
                         "trailing space ",
                         "soft\u00adhyphen",
                         "\u65e5\u672c\u8a9e",
                         "x"};
  TextCache cache;
  // Has to equal the font in render, or the measured width would not be that of the drawn text.
  QFont font;
  font.setPixelSize(12);
  for (const char* text : texts) {
    const qreal natural = QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(text));
    for (int delta : {-1, 0, 1}) {
      // A text 40.3 px wide is rounded up to 41 and tried at 40, 41 and 42.
      const qreal width = std::ceil(natural) + delta;
      const Case c{text, Qt::AlignLeft | Qt::AlignVCenter, QRectF(2, 4, width, 22), true};
      EXPECT_EQ(render(c, &cache), render(c, nullptr)) << text << " at " << width;
    }
  }
}

TEST(TextCache, PreparedLayoutsAreDrawnWithoutShapingAgain) {
  const Case cases[] = {
      {"Northside Pro [EU]", Qt::AlignLeft | Qt::AlignVCenter, QRectF(10, 7.5, 200, 22), false},
      {"Wild Public | Since 2009 and a long tail", Qt::AlignLeft | Qt::AlignVCenter,
       QRectF(12, 30.75, 90, 22), true},
      {"7, \u00d89", Qt::AlignRight | Qt::AlignVCenter, QRectF(3.25, 20, 40.5, 22), true},
  };
  QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
  for (const Case& c : cases) {
    TextCache cache;
    QFont font;
    font.setPixelSize(12);
    QPainter p(&device);
    p.setFont(font);
    // Font, width, text and eliding must be those of the later draw for the layout to be found.
    // The font is read back from a painter on an image, as render also paints on one.
    cache.prepare(p.font(), c.box.width(), QString::fromUtf8(c.text), c.elide);
    p.end();
    EXPECT_EQ(cache.made(), 1u) << c.text;
    EXPECT_EQ(render(c, &cache), render(c, nullptr)) << c.text;
    EXPECT_EQ(cache.made(), 1u) << c.text;
  }
}

}  // namespace

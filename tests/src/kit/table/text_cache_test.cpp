#include <QImage>
#include <QPainter>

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
    const QString shown =
        c.elide ? p.fontMetrics().elidedText(text, Qt::ElideRight, int(c.box.width())) : text;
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

TEST(TextCache, EmptiesItselfPastItsLimit) {
  TextCache cache;
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  for (qsizetype i = 0; i <= TextCache::kLimit; ++i) {
    cache.draw(p, QRectF(0, 0, 10, 10), Qt::AlignLeft, QString::number(i), false);
  }
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace

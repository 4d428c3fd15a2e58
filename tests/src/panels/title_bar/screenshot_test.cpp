/*
 * Renders the title bar at a wide and a compact width and saves both pictures for people to look
 * at. The checks are coarse, on size and number of colours, so they catch an empty or wrongly
 * sized bar but not a small change in looks.
 */
#include <QDir>
#include <QImage>

#include "fixture.h"
#include "kit/button/button.h"
#include "kit/text_input/text_input.h"

namespace {

using namespace title_bar_test;

// Distinct colours in a picture: a painted bar has many, an empty one almost none.
int colours(const QImage& image) {
  // Every second pixel in both directions is enough to tell painted from blank and reads about a
  // quarter of the image.
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

TEST_F(TitleBarTest, ScreenshotsWideAndCompact) {
  const char* build = std::getenv("TARVIK_BUILD_DIR");
  const QString folder =
      QDir(build ? QString::fromLocal8Bit(build) : QDir::currentPath()).filePath("screenshots");
  // mkpath() also succeeds when the folder exists already, so repeated runs work.
  ASSERT_TRUE(QDir().mkpath(folder));
  make(1400);
  bar->filter_input()->set_text("dust");
  settle();
  for (const auto& [width, name] :
       {std::pair{1400, "title-bar-wide.png"}, std::pair{1000, "title-bar-compact.png"}}) {
    set_width(width);
    const QImage image = bar->grab().toImage();
    // A grabbed image is measured in device pixels, so this holds at a scale factor of 1.
    EXPECT_EQ(image.width(), width);
    EXPECT_GE(image.height(), 44);
    EXPECT_GT(colours(image), 20) << name;
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
  }
}

}  // namespace

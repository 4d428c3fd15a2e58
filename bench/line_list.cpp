// The line list's cost per frame with 100,000 lines while 1000 lines a second arrive (about
// 17 per 60 Hz frame), the oldest dropping off the store's front: following the end, and
// scrolled up reading older lines. A frame is the store's append, on_added and one repaint.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "panels/console/line_list.h"

namespace {

constexpr std::size_t kLines = 100000;
constexpr int kFrames = 600;
constexpr int kPerFrame = 17;  // 1000 lines/s at 60 frames/s
constexpr double kBudgetMs = 4.1667;

class Store : public panels::console::LineSource {
 public:
  std::size_t line_count() const override { return lines.size(); }
  std::uint64_t line_id(std::size_t i) const override { return dropped + i; }
  QString line_text(std::size_t i) const override { return lines[i]; }
  void paint_line(QPainter& p, std::size_t i, const QRectF& content) const override {
    panels::console::paint_line_text(p, content, lines[i], Qt::white);
  }
  void push(std::uint64_t n) {
    lines.push_back(
        QStringLiteral("L 12/16/2026 - 15:%1: \"Player<%2><STEAM_0:1:%3><CT>\" say \"gg\"")
            .arg(n % 60)
            .arg(n % 32)
            .arg(n));
    if (lines.size() > kLines) {
      lines.pop_front();
      ++dropped;
    }
  }
  std::deque<QString> lines;
  std::uint64_t dropped = 0;
};

void run(const char* name, bool scrolled_up) {
  Store store;
  for (std::uint64_t i = 0; i < kLines; ++i) store.push(i);
  panels::console::LineList list("bench-list", store);
  list.resize(1200, 400);
  list.show();
  list.jump_to_end();
  if (scrolled_up) list.set_scrolled(900000);
  QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames;
  std::uint64_t next = kLines;
  for (int f = 0; f < kFrames; ++f) {
    QElapsedTimer t;
    t.start();
    const std::size_t before = store.dropped;
    for (int i = 0; i < kPerFrame; ++i) store.push(next++);
    list.on_added(kPerFrame, store.dropped - before);
    // Rendering into an image runs the paint for certain, shown or not.
    list.viewport()->render(&frame);
    frames.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(frames.begin(), frames.end());
  const double p50 = frames[frames.size() / 2];
  const double p99 = frames[frames.size() * 99 / 100];
  std::printf("%s: %zu lines, %d frames: p50 %.3f ms, p99 %.3f ms (budget %.4f ms), unseen %llu\n",
              name, store.lines.size(), kFrames, p50, p99, kBudgetMs,
              static_cast<unsigned long long>(list.unseen()));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  run("following the end", false);
  run("scrolled up", true);
  return 0;
}

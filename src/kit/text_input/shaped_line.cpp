/*
 * Shapes one line of text with QTextLayout and maps between byte offsets and x positions for
 * drawing and hit testing. The constructor calls shape(), for long text repeatedly, until the
 * visible width is covered; after that the layout and its measurements stay fixed. Callers speak
 * in UTF-8 bytes while Qt counts UTF-16 units, so offsets are converted on the way in and out.
 * x_of() and closest_index() both rest on cursor_x(), and paint() uses x_of() to place underlines.
 */
#include "kit/text_input/shaped_line.h"
#include "ui/qtext.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace kit::text_input {

QFont font_at_px(QFont base, qreal px) {
  qreal dpi = 96.0;
  if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  // Reverses the conversion Qt makes from points to pixels: 16 px at 96 dpi is 12 points. Without
  // a screen, 96 is assumed.
  base.setPointSizeF(px * 72.0 / dpi);
  return base;
}

namespace {

// Texts longer than this are shaped in growing parts when only a width is visible.
constexpr qsizetype kFirstPart = 512;

// The last cluster boundary at or before `units`.
qsizetype cluster_cut(const QString& text, qsizetype units) {
  if (units >= text.size()) return text.size();
  // The 64 extra units let the finder see a cluster that straddles the cut without scanning the
  // whole text.
  const QString window = text.left(std::min(text.size(), units + 64));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(units);
  if (finder.isAtBoundary()) return units;
  const qsizetype p = finder.toPreviousBoundary();
  // If the only earlier boundary is 0, the cut stays at `units`, so a part is never empty.
  return p > 0 ? p : units;
}

}  // namespace

ShapedLine::ShapedLine(std::string text, const QFont& font, QColor color, std::vector<Run> runs,
                       qreal visible_width)
    : text_(std::move(text)),
      qtext_(ui::qtext(text_)),
      runs_(std::move(runs)),
      font_(font),
      color_(color),
      visible_width_(visible_width) {
  // An explicit run over the whole text lets shape() and paint() work without a special case;
  // made_from() allows for it.
  if (runs_.empty()) runs_.push_back({{0, text_.size()}, color, false});
  if (visible_width <= 0 || qtext_.size() <= kFirstPart) {
    shape(qtext_.size());
    return;
  }
  // Tries 512, 2048, 8192 units and so on, shaping from the start each time. It ends at the latest
  // when cluster_cut() returns the full size.
  for (qsizetype units = kFirstPart;; units *= 4) {
    shape(cluster_cut(qtext_, units));
    if (width_ >= visible_width || shaped_units_ >= qtext_.size()) break;
  }
}

bool ShapedLine::made_from(const std::string& text, const QFont& font, QColor color,
                           const std::vector<Run>& runs, qreal visible_width) const {
  if (text != text_ || color != color_ || visible_width != visible_width_ || !(font == font_)) {
    return false;
  }
  // Empty runs were replaced by one default run in the constructor, so compare with that.
  if (runs.empty()) return runs_.size() == 1 && runs_[0] == Run{{0, text_.size()}, color, false};
  return runs == runs_;
}

void ShapedLine::shape(qsizetype units) {
  shaped_units_ = units;
  // shaped_units_ and shaped_bytes_ mark the same cut in the two encodings and must change
  // together.
  shaped_bytes_ = from_utf16(text_, static_cast<std::size_t>(units));
  layout_ = std::make_unique<QTextLayout>(qtext_.left(units), font_);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout_->setTextOption(option);
  QList<QTextLayout::FormatRange> formats;
  for (const Run& run : runs_) {
    // Runs are clipped to the shaped part: with 512 bytes shaped, a run 500..900 colours 500..512
    // and one starting at 512 is dropped.
    if (run.range.start >= shaped_bytes_) continue;
    QTextLayout::FormatRange f;
    f.start = static_cast<int>(to_utf16(text_, run.range.start));
    f.length = static_cast<int>(to_utf16(text_, std::min(run.range.end, shaped_bytes_))) - f.start;
    f.format.setForeground(run.color);
    if (f.length > 0) formats.push_back(f);
  }
  layout_->setFormats(formats);
  layout_->beginLayout();
  QTextLine line = layout_->createLine();
  layout_->endLayout();
  const QFontMetricsF metrics(font_);
  underline_pos_ = metrics.underlinePos();
  if (line.isValid()) {
    line.setPosition(QPointF(0, 0));
    width_ = line.naturalTextWidth();
    height_ = line.height();
    ascent_ = line.ascent();
  } else {
    // With no valid line, the font's metrics still give the line a height and ascent.
    width_ = 0;
    height_ = metrics.height();
    ascent_ = metrics.ascent();
  }
}

qreal ShapedLine::cursor_x(qsizetype utf16) const {
  if (utf16 >= shaped_units_) return width_;
  const QTextLine line = layout_->lineAt(0);
  return line.isValid() ? line.cursorToX(static_cast<int>(utf16)) : 0;
}

qreal ShapedLine::x_of(std::size_t offset) const {
  if (offset >= shaped_bytes_) return width_;
  // An offset inside a character moves forward to the next boundary, which may be the end of the
  // shaped part, hence the second check.
  const std::size_t at = boundary_at_or_after(text_, offset);
  if (at >= shaped_bytes_) return width_;
  return cursor_x(static_cast<qsizetype>(to_utf16(text_, at)));
}

// Fills the cache once; it stays valid because shape() runs only during construction. The finder
// returns -1 past the last boundary, which ends the loop.
void ShapedLine::collect_starts() const {
  if (!starts_.empty() || shaped_units_ == 0) return;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, qtext_.left(shaped_units_));
  qsizetype pos = 0;
  while (pos >= 0 && pos < shaped_units_) {
    starts_.push_back(pos);
    pos = finder.toNextBoundary();
  }
}

// Binary search for the first candidate at or beyond x, then a choice between it and its left
// neighbour. With starts at 0, 10 and 20 and a width of 30, x = 14 finds 20, which is 6 away
// against 4 for 10, so 10 wins; x = 15 is a tie and also goes to 10.
std::size_t ShapedLine::closest_index(qreal x) const {
  if (text_.empty()) return 0;
  collect_starts();
  // Candidates: every cluster start, then the end of the line at the full width.
  const std::size_t n = starts_.size() + 1;
  auto x_at = [&](std::size_t k) { return k < starts_.size() ? cursor_x(starts_[k]) : width_; };
  // First candidate at or beyond x; positions grow from left to right.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (x_at(mid) >= x) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  auto offset_of = [&](std::size_t k) {
    return k < starts_.size() ? from_utf16(text_, static_cast<std::size_t>(starts_[k]))
                              : shaped_bytes_;
  };
  if (lo == n) return shaped_bytes_;
  if (lo == 0) return 0;
  const qreal here = x_at(lo) - x;
  const qreal before = x - x_at(lo - 1);
  return here < before ? offset_of(lo) : offset_of(lo - 1);
}

void ShapedLine::paint(QPainter& painter, QPointF origin, qreal line_height,
                       qreal underline) const {
  if (shaped_units_ == 0) return;
  // Centres the line: a height of 20 in a line_height of 30 starts 5 px down.
  const QPointF top(origin.x(), origin.y() + (line_height - height_) / 2);
  layout_->draw(&painter, top);
  for (const Run& run : runs_) {
    if (!run.underline || run.range.empty()) continue;
    // A run wholly past the shaped part gets the same x for both ends, so its underline has no
    // width.
    const qreal left = x_of(run.range.start);
    const qreal right = x_of(run.range.end);
    // Rounded so that the underline starts on a whole pixel vertically and doesn't blur across two
    // rows.
    const qreal y = std::round(top.y() + ascent_ + underline_pos_);
    painter.fillRect(QRectF(top.x() + left, y, right - left, underline), run.color);
  }
}

}  // namespace kit::text_input

/*
 * Lays out and paints the rows of a TextArea that are in view. One pass shapes each visible line
 * and collects the selection rectangles and the caret; a second paints them in layers. The shaped
 * rows then go back to the area through record_paint, so that hit tests use exactly what was
 * painted. The element holds only a reference, so a const paint can still change the area's state.
 */
#include "kit/text_area/area_element.h"

#include <QPainter>

#include "kit/text_area/text_area.h"

namespace kit::text_area {

using text_input::ShapedLine;

qreal AreaElement::height() const {
  return static_cast<qreal>(area_.visible_rows()) * area_.style().row_height;
}

void AreaElement::paint(QPainter& painter, QRectF bounds, bool focused) const {
  const auto& style = area_.style();
  const std::string& text = area_.text();
  const auto starts = line_starts(text);
  const std::size_t lines = starts.size();
  const std::size_t rows = area_.visible_rows();
  // At least one line start exists even for empty text, so lines - 1 can't wrap.
  const std::size_t first = std::min(area_.scroll(), lines - 1);
  const QFont font = area_.font();
  const ByteRange sel = area_.selected_range();
  const auto marked = area_.marked_range();
  const std::size_t caret = area_.caret();
  // Has to run before scroll_x is read below, because it may shift it for this very paint.
  area_.reveal_sideways(bounds.width());
  // Where the lines start: moved left by the sideways scroll.
  const qreal left = bounds.left() - area_.scroll_x();

  std::vector<PaintedLine> painted;
  std::vector<QRectF> highlights;
  std::optional<QRectF> caret_rect;
  for (std::size_t i = 0; i < rows && first + i < lines; ++i) {
    const std::size_t start = starts[first + i];
    // The - 1 leaves out the LF: "ab\ncd" has starts 0 and 3, so the first line spans 0 to 2. The
    // last line has no LF and ends with the text.
    const std::size_t end = first + i + 1 < lines ? starts[first + i + 1] - 1 : text.size();
    std::vector<ShapedLine::Run> runs;
    // A marked range inside this line splits it into the parts before, within and after, with
    // offsets relative to the line. Only the middle one sets the run's flag; empty parts are
    // dropped.
    if (marked && !marked->empty() && marked->start >= start && marked->end <= end) {
      const ShapedLine::Run parts[] = {
          {{0, marked->start - start}, style.text_color, false},
          {{marked->start - start, marked->end - start}, style.text_color, true},
          {{marked->end - start, end - start}, style.text_color, false},
      };
      for (const auto& run : parts) {
        if (!run.range.empty()) runs.push_back(run);
      }
    }
    auto layout = std::make_shared<const ShapedLine>(text.substr(start, end - start), font,
                                                     style.text_color, std::move(runs));
    const qreal top = bounds.top() + static_cast<qreal>(i) * style.row_height;
    // A selection that runs past the line's end also covers its LF, which has no width of its own;
    // line_end_mark widens the highlight to show it, on an empty line too.
    if (sel.start < sel.end && sel.start <= end && sel.end >= start) {
      const qreal from = layout->x_of(std::max(sel.start, start) - start);
      qreal to = layout->x_of(std::min(sel.end, end) - start);
      if (sel.end > end) to += style.line_end_mark;
      if (to > from) {
        highlights.emplace_back(left + from, top, to - from, style.row_height);
      }
    }
    // Both ends count, yet no caret fits two lines: in "ab\ncd" offset 2 closes the first and 3
    // opens the second.
    if (sel.empty() && start <= caret && caret <= end) {
      caret_rect = QRectF(left + layout->x_of(caret - start), top + style.caret_top,
                          style.caret_width, style.caret_height);
    }
    painted.push_back({start, std::move(layout)});
  }

  // Highlights go under the glyphs and the caret over them, hence their collection before any
  // painting.
  for (const QRectF& r : highlights) painter.fillRect(r, style.selection);
  if (text.empty()) {
    std::size_t row = 0;
    for (const auto& part : line_starts(area_.placeholder())) {
      const std::string& p = area_.placeholder();
      const std::size_t stop = p.find('\n', part);
      const ShapedLine shaped(
          p.substr(part, stop == std::string::npos ? std::string::npos : stop - part), font,
          style.placeholder_color);
      shaped.paint(
          painter,
          QPointF(bounds.left(), bounds.top() + static_cast<qreal>(row++) * style.row_height),
          style.row_height, style.composition_underline);
    }
  }
  for (std::size_t i = 0; i < painted.size(); ++i) {
    painted[i].layout->paint(painter,
                             QPointF(left, bounds.top() + static_cast<qreal>(i) * style.row_height),
                             style.row_height, style.composition_underline);
  }
  if (focused && caret_rect) painter.fillRect(*caret_rect, style.caret_color);
  area_.record_paint(std::move(painted), bounds);
}

}  // namespace kit::text_area

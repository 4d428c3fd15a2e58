/*
 * Holds a multi-line text with its selection, marked range and scroll position, and carries out
 * edits, caret moves, mouse input and platform text input on them. Inside, positions are byte
 * offsets; the platform methods convert from and to UTF-16 at the edge. Caret actions set the
 * selection and finish in after_move, while user edits go through the two replace methods.
 * Painting feeds back through record_paint, whose stored rows serve the hit tests until the next
 * paint.
 */
#include "kit/text_area/text_area.h"
#include "ui/qtext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cmath>

namespace kit::text_area {

using text_input::from_utf16;
using text_input::next_boundary;
using text_input::notice_selection_changed;
using text_input::notice_text_changed;
using text_input::previous_boundary;
using text_input::to_utf16;

// The result is never empty, which callers rely on when they subtract one from its size. A closing
// LF opens an empty last line: "a\n" gives 0 and 2.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The style is kept by reference, so it must outlive the area.
TextArea::TextArea(std::string label, std::string placeholder, QObject* parent,
                   const style::TextAreaStyle& style)
    : ui::Entity(parent),
      style_(style),
      label_(std::move(label)),
      placeholder_(std::move(placeholder)) {}

TextArea& TextArea::rows(std::size_t min_rows, std::size_t max_rows) {
  min_rows_ = min_rows;
  max_rows_ = max_rows;
  return *this;
}

TextArea& TextArea::monospace() {
  monospace_ = true;
  return *this;
}

void TextArea::set_text(std::string text) {
  content_ = text_input::normalize_line_ends(text);
  // One more than the number of LFs, so empty text counts as one line. replace_content keeps the
  // same rule by differences.
  lines_ = static_cast<std::size_t>(std::count(content_.begin(), content_.end(), '\n')) + 1;
  selection_ = {content_.size(), content_.size()};
  reversed_ = false;
  marked_.reset();
  goal_x_.reset();
  reveal();
  events_.publish(TextInputEvent::Changed);
  notify();
}

void TextArea::set_invalid(bool invalid) {
  if (invalid_ == invalid) return;
  invalid_ = invalid;
  notify();
}

std::size_t TextArea::visible_rows() const {
  // The inner max keeps the bounds in order, as std::clamp demands. With 4 and 10 rows, 2 lines
  // show 4 rows, 7 lines show 7 and 25 lines show 10.
  return std::clamp(line_count(), min_rows_, std::max(min_rows_, max_rows_));
}

QFont TextArea::font() const {
  QFont f;
  const style::Font& face = monospace_ ? style_.mono_font : style_.text_font;
  f.setFamilies({QString::fromLatin1(face.family)});
  return text_input::font_at_px(f, face.px);
}

std::size_t TextArea::caret_line(const std::vector<std::size_t>& starts) const {
  // Finds the first start beyond the caret; the caret's line is the one before it. With starts 0
  // and 3, caret 3 gives 2 - 1 = 1. The start at 0 is never beyond the caret, so the subtraction
  // can't wrap.
  const auto it = std::upper_bound(starts.begin(), starts.end(), caret());
  return static_cast<std::size_t>(it - starts.begin()) - 1;
}

std::size_t TextArea::line_end(const std::vector<std::size_t>& starts, std::size_t line) const {
  return line + 1 < starts.size() ? starts[line + 1] - 1 : content_.size();
}

std::shared_ptr<const text_input::ShapedLine> TextArea::measure_line(std::size_t line) const {
  const auto starts = line_starts(content_);
  // A line number past the end means the last line.
  if (line >= starts.size()) line = starts.size() - 1;
  const std::size_t start = starts[line];
  return std::make_shared<text_input::ShapedLine>(
      content_.substr(start, line_end(starts, line) - start), font(), style_.text_color);
}

void TextArea::move_to(std::size_t offset) {
  offset = std::min(offset, content_.size());
  selection_ = {offset, offset};
  reversed_ = false;
  goal_x_.reset();
}

void TextArea::select_to(std::size_t offset) {
  offset = std::min(offset, content_.size());
  // Only the caret's end moves; the other end is the anchor. If the caret crosses the anchor, the
  // ends are swapped and the direction flips, so start <= end holds: from 5..8 with the caret at
  // 8, select_to(2) gives 2..5, reversed, with the caret at 2.
  if (reversed_) {
    selection_.start = offset;
  } else {
    selection_.end = offset;
  }
  if (selection_.end < selection_.start) {
    std::swap(selection_.start, selection_.end);
    reversed_ = !reversed_;
  }
  goal_x_.reset();
}

void TextArea::reveal() {
  const auto starts = line_starts(content_);
  const std::size_t line = caret_line(starts);
  const std::size_t rows = visible_rows();
  const std::size_t lines = starts.size();
  if (line < scroll_) scroll_ = line;
  if (line >= scroll_ + rows) scroll_ = line + 1 - rows;
  scroll_ = std::min(scroll_, lines > rows ? lines - rows : 0);
  // Sideways at the next paint, which knows the width.
  reveal_x_ = true;
}

void TextArea::reveal_sideways(qreal width) {
  // A request from reveal is used up by the first paint with a real width. Later paints then leave
  // a sideways wheel scroll alone.
  if (!reveal_x_ || width <= 0) return;
  reveal_x_ = false;
  const auto starts = line_starts(content_);
  const std::size_t line = caret_line(starts);
  const qreal x = measure_line(line)->x_of(caret() - starts[line]);
  // Room for the caret itself is kept at the right: with width 200, a caret 2 wide and x at 300,
  // the scroll becomes 300 - 198 = 102.
  const qreal room = std::max<qreal>(0, width - style_.caret_width);
  if (x < scroll_x_) {
    scroll_x_ = x;
  } else if (x > scroll_x_ + room) {
    scroll_x_ = x - room;
  }
}

void TextArea::after_move() {
  reveal();
  notice_selection_changed(view_);
  notify();
}

std::size_t TextArea::vertical_offset(int delta) {
  const auto starts = line_starts(content_);
  const std::size_t line = caret_line(starts);
  // The column is measured only when none is kept, so a run of moves through a short line returns
  // to the original x on a longer one.
  if (!goal_x_) goal_x_ = measure_line(line)->x_of(caret() - starts[line]);
  const long long target = static_cast<long long>(line) + delta;
  if (target < 0) return 0;
  if (target >= static_cast<long long>(starts.size())) return content_.size();
  const auto t = static_cast<std::size_t>(target);
  return starts[t] + measure_line(t)->closest_index(*goal_x_);
}

void TextArea::vertical_move(int delta) {
  const std::size_t target = vertical_offset(delta);
  // move_to forgets the column, so it is saved here and put back for the next vertical step.
  const auto goal = goal_x_;
  move_to(target);
  goal_x_ = goal;
  after_move();
}

void TextArea::vertical_select(int delta) {
  const auto before = goal_x_;
  const std::size_t target = vertical_offset(delta);
  select_to(target);
  goal_x_ = before;
  after_move();
}

void TextArea::delete_selection_or(std::size_t boundary) {
  if (selection_.empty()) {
    select_to(boundary);
    // At the edge of the text the boundary equals the caret and the selection stays empty;
    // returning here avoids a Changed event for nothing.
    if (selection_.empty()) return;
  }
  replace_text_in_range(std::nullopt, "");
}

void TextArea::backspace() {
  delete_selection_or(previous_boundary(content_, caret()));
}

void TextArea::delete_next() {
  delete_selection_or(next_boundary(content_, caret()));
}

void TextArea::left() {
  // With a selection, the caret goes to its near edge without a further step; right mirrors this.
  move_to(selection_.empty() ? previous_boundary(content_, caret()) : selection_.start);
  after_move();
}

void TextArea::right() {
  move_to(selection_.empty() ? next_boundary(content_, caret()) : selection_.end);
  after_move();
}

void TextArea::select_left() {
  select_to(previous_boundary(content_, caret()));
  after_move();
}

void TextArea::select_right() {
  select_to(next_boundary(content_, caret()));
  after_move();
}

void TextArea::select_all() {
  // Puts the anchor at 0 and clears the direction, so the caret ends up at the end of the text.
  move_to(0);
  select_to(content_.size());
  after_move();
}

void TextArea::home() {
  const auto starts = line_starts(content_);
  move_to(starts[caret_line(starts)]);
  after_move();
}

void TextArea::end() {
  const auto starts = line_starts(content_);
  move_to(line_end(starts, caret_line(starts)));
  after_move();
}

void TextArea::select_home() {
  const auto starts = line_starts(content_);
  select_to(starts[caret_line(starts)]);
  after_move();
}

void TextArea::select_end() {
  const auto starts = line_starts(content_);
  select_to(line_end(starts, caret_line(starts)));
  after_move();
}

void TextArea::newline() {
  replace_text_in_range(std::nullopt, "\n");
}

void TextArea::show_character_palette() {
  text_input::show_character_palette(view_);
}

void TextArea::paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  // Line ends are normalised beforehand, since the replace itself merely drops CRs.
  replace_text_in_range(std::nullopt,
                        text_input::normalize_line_ends(text_input::to_utf8(data->text())));
}

void TextArea::cut() {
  if (selection_.empty()) return;
  // The copy comes first, while the selected bytes are still in the text.
  copy();
  replace_text_in_range(std::nullopt, "");
}

void TextArea::copy() {
  if (selection_.empty()) return;
  QGuiApplication::clipboard()->setText(ui::qtext(
      std::string_view(content_).substr(selection_.start, selection_.end - selection_.start)));
}

void TextArea::submit() {
  events_.publish(TextInputEvent::Submit);
}

std::size_t TextArea::closest_in_row(std::size_t row, qreal x) const {
  const PaintedLine& line = last_lines_[row];
  return line.start + line.layout->closest_index(x);
}

std::size_t TextArea::offset_under(QPointF point) const {
  if (!last_bounds_ || last_lines_.empty()) return 0;
  const QRectF& b = *last_bounds_;
  // Points above the text are answered before the division, as a negative row can't be cast to an
  // unsigned index.
  if (point.y() < b.top()) return last_lines_.front().start;
  const auto row = static_cast<std::size_t>(std::floor((point.y() - b.top()) / style_.row_height));
  if (row >= last_lines_.size()) return content_.size();
  // The rows date from the last paint and the text may have shrunk since, so the result is capped
  // at the current length.
  return std::min(closest_in_row(row, point.x() - b.left() + painted_scroll_x_), content_.size());
}

void TextArea::mouse_down(QPointF point, bool shift) {
  // Lets mouse_move extend the selection until mouse_up clears it.
  selecting_ = true;
  const std::size_t offset = offset_under(point);
  if (shift) {
    select_to(offset);
  } else {
    move_to(offset);
  }
  after_move();
}

void TextArea::mouse_move(QPointF point) {
  if (!selecting_) return;
  select_to(offset_under(point));
  after_move();
}

bool TextArea::wheel(qreal lines) {
  const auto delta = static_cast<long long>(std::round(lines));
  const std::size_t count = line_count();
  const std::size_t rows = visible_rows();
  if (count <= rows || delta == 0) return false;
  // A positive turn lowers the scroll. With 20 lines and 10 rows the scroll stays within 0 to 10,
  // so a turn of 3 from scroll 1 stops at 0. The early return above ensures that count - rows
  // doesn't wrap.
  const auto next = static_cast<std::size_t>(std::clamp(static_cast<long long>(scroll_) - delta,
                                                        0LL, static_cast<long long>(count - rows)));
  // At the first or last line the turn goes on to what lies behind.
  if (next == scroll_) return false;
  scroll_ = next;
  notify();
  return true;
}

bool TextArea::wheel_x(qreal px) {
  if (!last_bounds_ || px == 0) return false;
  const std::size_t count = line_count();
  const std::size_t rows = visible_rows();
  // Only the lines now in view set the limit, so it can change as the area scrolls up or down.
  qreal widest = 0;
  for (std::size_t i = 0; i < rows && scroll_ + i < count; ++i) {
    widest = std::max(widest, measure_line(scroll_ + i)->width());
  }
  const qreal most = std::max<qreal>(0, widest + style_.caret_width - last_bounds_->width());
  // Goes on while scroll_x_ is above 0 even if the shown lines now fit; the clamp then brings it
  // back to 0.
  if (most <= 0 && scroll_x_ <= 0) return false;
  const qreal next = std::clamp(scroll_x_ - px, qreal(0), std::max(most, qreal(0)));
  if (next == scroll_x_) return false;
  scroll_x_ = next;
  notify();
  return true;
}

Utf16Range TextArea::selected_text_range(bool* reversed) const {
  if (reversed) *reversed = reversed_;
  return to_utf16(content_, selection_);
}

std::optional<Utf16Range> TextArea::marked_text_range() const {
  if (!marked_) return std::nullopt;
  return to_utf16(content_, *marked_);
}

std::string TextArea::text_for_range(Utf16Range range, Utf16Range* adjusted) const {
  const ByteRange bytes = from_utf16(content_, range);
  // Tells the caller, in UTF-16 units, which range the returned text really covers.
  if (adjusted) *adjusted = to_utf16(content_, bytes);
  return content_.substr(bytes.start, bytes.end - bytes.start);
}

std::optional<QRectF> TextArea::bounds_for_range(Utf16Range range) const {
  if (!last_bounds_ || last_lines_.empty()) return std::nullopt;
  const ByteRange bytes = from_utf16(content_, range);
  auto row_of = [&](std::size_t offset) -> std::optional<std::size_t> {
    // Searching from the last row finds the nearest line start at or before the offset. An offset
    // above the first painted row has none, and the whole call gives no rectangle.
    for (std::size_t i = last_lines_.size(); i-- > 0;) {
      if (last_lines_[i].start <= offset) return i;
    }
    return std::nullopt;
  };
  const auto start_row = row_of(bytes.start);
  if (!start_row) return std::nullopt;
  const PaintedLine& line = last_lines_[*start_row];
  const qreal origin = last_bounds_->left() - painted_scroll_x_;
  const qreal left = origin + line.layout->x_of(bytes.start - line.start);
  const qreal top = last_bounds_->top() + static_cast<qreal>(*start_row) * style_.row_height;
  qreal right = left;
  // If the range ends on another row, right stays equal to left and the result is a zero-width
  // rectangle at the range's start.
  if (row_of(bytes.end) == start_row) {
    right = origin + line.layout->x_of(bytes.end - line.start);
  }
  return QRectF(left, top, std::max(right, left) - left, style_.row_height);
}

std::optional<std::size_t> TextArea::character_index_for_point(QPointF point) const {
  if (!last_bounds_) return std::nullopt;
  const QRectF& b = *last_bounds_;
  // Unlike offset_under, which picks the nearest end of the text, a point outside the painted
  // bounds gets no answer here.
  if (point.x() < b.left() || point.x() >= b.right() || point.y() < b.top() ||
      point.y() >= b.bottom()) {
    return std::nullopt;
  }
  if (last_lines_.empty()) return 0;
  const auto row = static_cast<std::size_t>(std::floor((point.y() - b.top()) / style_.row_height));
  const std::size_t offset =
      row < last_lines_.size()
          ? std::min(closest_in_row(row, point.x() - b.left() + painted_scroll_x_), content_.size())
          : content_.size();
  return to_utf16(content_, offset);
}

// An explicit range wins, then the marked text, then the selection. This is how a composition in
// progress is replaced by its next stage or its final text.
ByteRange TextArea::replacement_range(std::optional<Utf16Range> range) const {
  if (range) return from_utf16(content_, *range);
  if (marked_) return *marked_;
  return selection_;
}

void TextArea::replace_content(ByteRange range, std::string_view text) {
  // The LFs leaving must be counted before the replace removes them. Putting two LFs in place of
  // "a\nb" in a text of 5 lines gives 5 + 2 - 1 = 6.
  const auto removed = std::count(content_.begin() + static_cast<std::ptrdiff_t>(range.start),
                                  content_.begin() + static_cast<std::ptrdiff_t>(range.end), '\n');
  const auto added = std::count(text.begin(), text.end(), '\n');
  lines_ = lines_ + static_cast<std::size_t>(added) - static_cast<std::size_t>(removed);
  content_.replace(range.start, range.end - range.start, text);
}

void TextArea::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  const ByteRange r = replacement_range(range);
  std::string inserted(text);
  std::erase(inserted, '\r');
  replace_content(r, inserted);
  // Measured after the CRs are gone, so the caret lands right behind what was really inserted: 3
  // bytes at offset 4 put it at 7.
  const std::size_t at = r.start + inserted.size();
  selection_ = {at, at};
  reversed_ = false;
  marked_.reset();
  goal_x_.reset();
  // Comes once content and selection are both final, since it works from the caret; listeners are
  // told afterwards and so see the finished state.
  reveal();
  notice_text_changed(view_);
  events_.publish(TextInputEvent::Changed);
  notify();
}

void TextArea::replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                              std::string_view text,
                                              std::optional<Utf16Range> new_selection) {
  const ByteRange r = replacement_range(range);
  replace_content(r, text);
  if (text.empty()) {
    marked_.reset();
  } else {
    // The new text stays marked, so the next call without a range replaces it; empty text ends the
    // marking.
    marked_ = ByteRange{r.start, r.start + text.size()};
  }
  if (new_selection) {
    // new_selection counts UTF-16 units from the start of the inserted text. With a base of 10 and
    // 3 units inserted, an end of 5 is cut to 3 and lands at 13.
    const std::size_t limit = text_input::utf16_length(text);
    const std::size_t base = to_utf16(content_, r.start);
    selection_ = from_utf16(content_, Utf16Range{base + std::min(new_selection->start, limit),
                                                 base + std::min(new_selection->end, limit)});
  } else {
    selection_ = {r.start + text.size(), r.start + text.size()};
  }
  reversed_ = false;
  reveal();
  notice_text_changed(view_);
  events_.publish(TextInputEvent::Changed);
  notify();
}

void TextArea::unmark_text() {
  // The text stays as it is; only its marked state ends.
  marked_.reset();
  notice_text_changed(view_);
  notify();
}

void TextArea::set_selected_range(Utf16Range range) {
  selection_ = from_utf16(content_, range);
  reversed_ = false;
  after_move();
}

void TextArea::record_paint(std::vector<PaintedLine> lines, QRectF bounds) {
  last_lines_ = std::move(lines);
  last_bounds_ = bounds;
  // scroll_x_ can change before the next paint, so hit tests use this copy, which matches the rows
  // on screen.
  painted_scroll_x_ = scroll_x_;
}

}  // namespace kit::text_area

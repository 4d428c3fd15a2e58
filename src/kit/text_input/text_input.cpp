/*
 * Holds and edits the field's text. Key actions, the mouse and the platform's text input all end
 * in a few primitives that change the selection or replace a byte range; these then tell the
 * platform, publish Changed if it was an edit, and notify observers so the view redraws. The text
 * is an immutable shared string swapped for a new one at each edit, so a snapshot taken earlier
 * keeps its contents. Questions about points and rectangles are answered from the line and bounds
 * recorded at the last paint.
 */
#include "kit/text_input/text_input.h"
#include "ui/qtext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kit::text_input {

TextInput::TextInput(std::string label, std::string placeholder, QObject* parent)
    : ui::Entity(parent),
      label_(std::move(label)),
      placeholder_(std::move(placeholder)),
      content_(std::make_shared<const std::string>()) {}

// The caret is the end of the selection that moves, the other end is the anchor. For the range 2
// to 5 it is 5, or 2 when the selection is reversed.
std::size_t TextInput::caret() const {
  return selection_reversed_ ? selected_range_.start : selected_range_.end;
}

void TextInput::set_text(std::string text) {
  replace_all(std::move(text));
  // Published after the text and selection are both in place, so a handler that reads them gets
  // the new state. This happens even if the new text equals the old.
  events_.publish(TextInputEvent::Changed);
  notify();
}

void TextInput::set_text_silently(std::string text) {
  replace_all(std::move(text));
  notify();
}

void TextInput::replace_all(std::string text) {
  content_ = std::make_shared<const std::string>(std::move(text));
  // Must follow the swap of content_, since both ends are the new text's length.
  selected_range_ = {content_->size(), content_->size()};
  selection_reversed_ = false;
  marked_range_.reset();
}

void TextInput::clear() {
  set_text({});
}

void TextInput::set_invalid(bool invalid) {
  if (invalid_ == invalid) return;
  invalid_ = invalid;
  notify();
}

// An offset past the end is clamped, but one inside a character is not corrected, so callers pass
// character boundaries.
void TextInput::move_to(std::size_t offset) {
  offset = std::min(offset, content_->size());
  selected_range_ = {offset, offset};
  selection_reversed_ = false;
  notice_selection_changed(view_);
  notify();
}

// Moves the caret end and leaves the anchor. If the caret crosses the anchor, the ends are swapped
// to keep start <= end and the direction flips: from 3-5 with the caret at 5, select_to(1) gives
// 3-1, then 1-3 reversed, with the caret at 1 and the anchor still at 3.
void TextInput::select_to(std::size_t offset) {
  offset = std::min(offset, content_->size());
  if (selection_reversed_) {
    selected_range_.start = offset;
  } else {
    selected_range_.end = offset;
  }
  if (selected_range_.end < selected_range_.start) {
    std::swap(selected_range_.start, selected_range_.end);
    selection_reversed_ = !selection_reversed_;
  }
  notice_selection_changed(view_);
  notify();
}

// With nothing selected, the stretch from the caret to the boundary is selected first and then
// removed like any selection. At the edge of the text the boundary equals the caret, so the
// selection stays empty and no Changed is published.
bool TextInput::delete_selection_or(std::size_t boundary) {
  if (selected_range_.empty()) {
    select_to(boundary);
    if (selected_range_.empty()) return false;
  }
  replace_text_in_range(std::nullopt, "");
  return true;
}

void TextInput::backspace() {
  delete_selection_or(previous_boundary(*content_, caret()));
}

void TextInput::delete_next() {
  delete_selection_or(next_boundary(*content_, caret()));
}

void TextInput::left() {
  // A selection collapses to its start instead of moving a cluster further: 2-5 puts the caret at
  // 2. right() mirrors this with the end.
  move_to(selected_range_.empty() ? previous_boundary(*content_, caret()) : selected_range_.start);
}

void TextInput::right() {
  move_to(selected_range_.empty() ? next_boundary(*content_, caret()) : selected_range_.end);
}

void TextInput::select_left() {
  select_to(previous_boundary(*content_, caret()));
}

void TextInput::select_right() {
  select_to(next_boundary(*content_, caret()));
}

void TextInput::select_all() {
  // Moving to 0 first puts the anchor there and clears the reversed flag, so the caret ends up at
  // the end of the text.
  move_to(0);
  select_to(content_->size());
}

void TextInput::home() {
  move_to(0);
}

void TextInput::end() {
  move_to(content_->size());
}

void TextInput::select_home() {
  select_to(0);
}

void TextInput::select_end() {
  select_to(content_->size());
}

void TextInput::show_character_palette() {
  // The namespace is needed: the member of the same name would otherwise hide the free function.
  text_input::show_character_palette(view_);
}

void TextInput::paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  // A single-line field: every line break becomes a space.
  QString text = data->text();
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  replace_text_in_range(std::nullopt, to_utf8(text));
}

void TextInput::cut() {
  // A masked field refuses, so hidden text does not reach the clipboard and is not deleted by a
  // cut that copied nothing.
  if (masked_ || selected_range_.empty()) return;
  copy();
  replace_text_in_range(std::nullopt, "");
}

void TextInput::copy() {
  if (masked_ || selected_range_.empty()) return;
  const std::string_view text(*content_);
  QGuiApplication::clipboard()->setText(
      ui::qtext(text.substr(selected_range_.start, selected_range_.end - selected_range_.start)));
}

void TextInput::submit() {
  events_.publish(TextInputEvent::Submit);
}

void TextInput::mouse_down(QPointF point, bool shift) {
  // Stays set until mouse_up, which makes the moves in between extend the selection from the point
  // pressed, or with Shift from the existing anchor.
  is_selecting_ = true;
  const std::size_t index = index_for_mouse(point);
  if (shift) {
    select_to(index);
  } else {
    move_to(index);
  }
}

void TextInput::mouse_move(QPointF point) {
  if (is_selecting_) select_to(index_for_mouse(point));
}

std::size_t TextInput::index_for_mouse(QPointF point) const {
  // Empty text needs its own answer because the recorded line is then the placeholder, whose
  // indices mean nothing in the text.
  if (content_->empty() || !last_layout_ || !last_bounds_) return 0;
  // A point above the line counts as the start of the text and one below as its end, so dragging
  // up or down selects to that side.
  if (point.y() < last_bounds_->top()) return 0;
  if (point.y() > last_bounds_->bottom()) return content_->size();
  const std::size_t display = last_layout_->closest_index(point.x() - last_bounds_->left());
  return from_display(*content_, display, masked_);
}

Utf16Range TextInput::selected_text_range(bool* reversed) const {
  if (reversed) *reversed = selection_reversed_;
  return to_utf16(*content_, selected_range_);
}

std::optional<Utf16Range> TextInput::marked_text_range() const {
  if (!marked_range_) return std::nullopt;
  return to_utf16(*content_, *marked_range_);
}

// The range is clamped to the text and widened to whole characters, and adjusted reports what was
// really used. In "a" followed by an emoji, units 0 to 2 end inside the surrogate pair, so the
// whole emoji is taken and adjusted becomes 0 to 3.
std::string TextInput::text_for_range(Utf16Range range, Utf16Range* adjusted) const {
  const std::string_view text(*content_);
  const ByteRange bytes = from_utf16(text, range);
  if (adjusted) *adjusted = to_utf16(text, bytes);
  if (masked_) {
    const std::size_t n = clusters_before(text, bytes.end) - clusters_before(text, bytes.start);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\u2022";
    return out;
  }
  return std::string(text.substr(bytes.start, bytes.end - bytes.start));
}

std::optional<QRectF> TextInput::bounds_for_range(Utf16Range range) const {
  if (!last_layout_ || !last_bounds_) return std::nullopt;
  const ByteRange bytes = from_utf16(*content_, range);
  const qreal left = last_layout_->x_of(to_display(*content_, bytes.start, masked_));
  const qreal right = last_layout_->x_of(to_display(*content_, bytes.end, masked_));
  // A collapsed range gives a rectangle of zero width at the caret position; the maximum keeps the
  // width from turning negative.
  return QRectF(last_bounds_->left() + left, last_bounds_->top(), std::max(0.0, right - left),
                last_bounds_->height());
}

std::optional<std::size_t> TextInput::character_index_for_point(QPointF point) const {
  if (!last_layout_ || !last_bounds_) return std::nullopt;
  const QRectF& b = *last_bounds_;
  // The right and bottom edges count as outside. Unlike index_for_mouse, which picks an end of the
  // text for a point above or below, this gives no index there.
  if (point.x() < b.left() || point.x() >= b.right() || point.y() < b.top() ||
      point.y() >= b.bottom()) {
    return std::nullopt;
  }
  return to_utf16(*content_, index_for_mouse(point));
}

// An explicit range wins, then the open composition, then the selection. That order makes
// committed text replace the composed text even when the selection is only a caret within it.
ByteRange TextInput::replacement_range(std::optional<Utf16Range> range) const {
  if (range) return from_utf16(*content_, *range);
  if (marked_range_) return *marked_range_;
  return selected_range_;
}

// Needs start <= end and both within the text. Replacing 1-3 of "hello" with "XY" joins "h", "XY"
// and "lo". The old string is read until the last append, so content_ is swapped only at the end.
void TextInput::replace_content(ByteRange range, std::string_view text) {
  const std::string& old = *content_;
  std::string next;
  next.reserve(old.size() - (range.end - range.start) + text.size());
  next.append(old, 0, range.start);
  next.append(text);
  next.append(old, range.end, std::string::npos);
  content_ = std::make_shared<const std::string>(std::move(next));
}

void TextInput::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  // Resolved before the text changes, because the range refers to the old text.
  const ByteRange r = replacement_range(range);
  replace_content(r, text);
  // The caret lands after the inserted text: putting "xyz" over bytes 1-2 of "abc" leaves it at 1
  // + 3 = 4.
  const std::size_t caret = r.start + text.size();
  selected_range_ = {caret, caret};
  selection_reversed_ = false;
  marked_range_.reset();
  notice_text_changed(view_);
  events_.publish(TextInputEvent::Changed);
  notify();
}

void TextInput::replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                               std::string_view text,
                                               std::optional<Utf16Range> new_selection) {
  const ByteRange r = replacement_range(range);
  replace_content(r, text);
  // Empty text ends the composition, so marked_range_ never holds an empty range from here.
  if (text.empty()) {
    marked_range_.reset();
  } else {
    marked_range_ = ByteRange{r.start, r.start + text.size()};
  }
  if (new_selection) {
    // new_selection counts UTF-16 units from the start of the inserted text and is clamped to its
    // length. With "ab" inserted after "é", base is 1; a caret at unit 1 of the insertion is unit
    // 2 of the whole text, which is byte 3 because "é" takes two bytes.
    const std::size_t limit = utf16_length(text);
    const std::size_t base = to_utf16(*content_, r.start);
    selected_range_ = from_utf16(*content_, Utf16Range{base + std::min(new_selection->start, limit),
                                                       base + std::min(new_selection->end, limit)});
  } else {
    selected_range_ = {r.start + text.size(), r.start + text.size()};
  }
  selection_reversed_ = false;
  notice_text_changed(view_);
  events_.publish(TextInputEvent::Changed);
  notify();
}

// The composed text stays and only its mark goes, so no Changed is published.
void TextInput::unmark_text() {
  marked_range_.reset();
  notice_text_changed(view_);
  notify();
}

void TextInput::set_selected_range(Utf16Range range) {
  selected_range_ = from_utf16(*content_, range);
  selection_reversed_ = false;
  notice_selection_changed(view_);
  notify();
}

// Does not notify: the view answers a notification with a repaint, and each paint comes back here.
void TextInput::record_paint(std::shared_ptr<const ShapedLine> line, QRectF bounds) {
  last_layout_ = std::move(line);
  last_bounds_ = bounds;
}

}  // namespace kit::text_input

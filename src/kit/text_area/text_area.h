#pragma once

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/style/text_area.h"
#include "kit/text_input/event.h"
#include "kit/text_input/platform_input.h"
#include "kit/text_input/shaped_line.h"
#include "kit/text_input/text_offsets.h"
#include "ui/entity.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace kit::text_area {

using text_input::ByteRange;
using text_input::TextInputEvent;
using text_input::Utf16Range;

// Byte offsets at which lines begin: 0, then just after every LF.
std::vector<std::size_t> line_starts(std::string_view text);

// One painted row: where its line starts in the text and how it was shaped.
struct PaintedLine {
  std::size_t start = 0;
  std::shared_ptr<const text_input::ShapedLine> layout;
};

// The multi-line text field's state. Lines end in a single LF; a band of visible rows
// (between min and max rows) scrolls by whole lines so that the caret's line stays visible,
// and sideways so that the caret stays in sight on a line longer than the field is wide.
// Shares the single-line field's grapheme rules, offsets and event type; shown by
// TextAreaView.
class TextArea : public ui::Entity, public text_input::PlatformInput {
  Q_OBJECT
 public:
  TextArea(std::string label, std::string placeholder, QObject* parent = nullptr,
           const style::TextAreaStyle& style = style::kTextArea);

  // Builders, right after creation.
  TextArea& rows(std::size_t min_rows, std::size_t max_rows);
  TextArea& monospace();

  void set_text(std::string text);
  void set_invalid(bool invalid);

  const std::string& text() const { return content_; }
  const std::string& placeholder() const { return placeholder_; }
  const std::string& label() const { return label_; }
  ByteRange selected_range() const { return selection_; }
  bool selection_reversed() const { return reversed_; }
  std::size_t caret() const { return reversed_ ? selection_.start : selection_.end; }
  std::optional<ByteRange> marked_range() const { return marked_; }
  std::optional<qreal> goal_x() const { return goal_x_; }
  std::size_t scroll() const { return scroll_; }
  // How far the text is moved left, in px.
  qreal scroll_x() const { return scroll_x_; }
  std::size_t min_rows() const { return min_rows_; }
  std::size_t max_rows() const { return max_rows_; }
  bool is_monospace() const { return monospace_; }
  bool invalid() const { return invalid_; }
  bool selecting() const { return selecting_; }
  const std::vector<PaintedLine>& last_lines() const { return last_lines_; }
  std::optional<QRectF> last_bounds() const { return last_bounds_; }
  ui::FocusHandle focus_handle() const { return ui::FocusHandle(view_); }
  ui::Events<TextInputEvent>& events() { return events_; }
  const style::TextAreaStyle& style() const { return style_; }

  std::size_t line_count() const { return lines_; }
  std::size_t visible_rows() const;
  // The font the text is measured and shown in.
  QFont font() const;
  // Line `line` (without its LF) shaped in the area's font.
  std::shared_ptr<const text_input::ShapedLine> measure_line(std::size_t line) const;

  void move_to(std::size_t offset);
  void select_to(std::size_t offset);
  void reveal();
  // Called by the paint with the text's width: after a move or an edit, shifts the lines
  // sideways just enough for the caret to be inside.
  void reveal_sideways(qreal width);
  // The offset one line up (-1) or down (+1) at the kept column; may store the column.
  std::size_t vertical_offset(int delta);

  // Actions.
  void backspace();
  void delete_next();
  void left();
  void right();
  void select_left();
  void select_right();
  void select_all();
  void home();
  void end();
  void select_home();
  void select_end();
  void line_up() { vertical_move(-1); }
  void line_down() { vertical_move(1); }
  void select_line_up() { vertical_select(-1); }
  void select_line_down() { vertical_select(1); }
  void newline();
  void show_character_palette();
  void paste();
  void cut();
  void copy();
  void submit();

  // Mouse, in the view's coordinates.
  void mouse_down(QPointF point, bool shift);
  void mouse_move(QPointF point);
  void mouse_up() { selecting_ = false; }
  std::size_t offset_under(QPointF point) const;
  // A wheel turn of `lines` (positive: towards the top). False when nothing moves (all lines
  // fit, or the first or last line is already in view), so the event goes on to what lies
  // behind.
  bool wheel(qreal lines);
  // A sideways wheel turn of `px` (positive: towards the start of the lines); false when the
  // shown lines all fit or are already at that end.
  bool wheel_x(qreal px);

  // Platform text input.
  Utf16Range selected_text_range(bool* reversed) const override;
  std::optional<Utf16Range> marked_text_range() const override;
  std::string text_for_range(Utf16Range range, Utf16Range* adjusted) const override;
  std::size_t text_length() const override { return text_input::utf16_length(content_); }
  std::optional<QRectF> bounds_for_range(Utf16Range range) const override;
  std::optional<std::size_t> character_index_for_point(QPointF point) const override;
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override;
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> new_selection) override;
  void unmark_text() override;
  void set_selected_range(Utf16Range range) override;
  bool multi_line() const override { return true; }

  // Called by the view.
  void attach_view(QWidget* view) { view_ = view; }
  void record_paint(std::vector<PaintedLine> lines, QRectF bounds);

 private:
  std::size_t caret_line(const std::vector<std::size_t>& starts) const;
  std::size_t line_end(const std::vector<std::size_t>& starts, std::size_t line) const;
  ByteRange replacement_range(std::optional<Utf16Range> range) const;
  void replace_content(ByteRange range, std::string_view text);
  void after_move();
  void delete_selection_or(std::size_t boundary);
  void vertical_move(int delta);
  void vertical_select(int delta);
  std::size_t closest_in_row(std::size_t row, qreal x) const;

  const style::TextAreaStyle& style_;
  std::string label_;
  std::string placeholder_;
  std::string content_;
  std::size_t lines_ = 1;  // kept with the content: asked for at every key and paint
  ByteRange selection_;
  bool reversed_ = false;
  std::optional<ByteRange> marked_;
  std::optional<qreal> goal_x_;
  std::size_t scroll_ = 0;
  qreal scroll_x_ = 0;
  bool reveal_x_ = false;
  qreal painted_scroll_x_ = 0;  // as the user last saw it, for the hit tests
  std::size_t min_rows_ = 4;
  std::size_t max_rows_ = 10;
  bool monospace_ = false;
  bool invalid_ = false;
  bool selecting_ = false;
  std::vector<PaintedLine> last_lines_;
  std::optional<QRectF> last_bounds_;
  QPointer<QWidget> view_;
  ui::Events<TextInputEvent> events_;
};

}  // namespace kit::text_area

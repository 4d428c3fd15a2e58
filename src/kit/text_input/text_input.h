#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/text_input/event.h"
#include "kit/text_input/platform_input.h"
#include "kit/text_input/shaped_line.h"
#include "kit/text_input/text_offsets.h"
#include "ui/entity.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace kit::text_input {

// The single-line text field's state: text, selection and composition in UTF-8 byte offsets
// on character boundaries, moved and deleted by grapheme clusters. A TextInputView shows it
// and routes keys, the mouse and the platform's text input here.
//
//   auto* port = new TextInput("Port", "27015", this);
//   port->set_mono(true);                                // before the view is made
//   auto* view = new TextInputView(port, row);
//   port->events().subscribe(this, [this, port](TextInputEvent e) { ... port->text() ... });
class TextInput : public ui::Entity, public PlatformInput {
  Q_OBJECT
 public:
  TextInput(std::string label, std::string placeholder, QObject* parent = nullptr);

  // Set by the creator before the view is made; fixed afterwards.
  void set_masked(bool masked) { masked_ = masked; }
  void set_mono(bool mono) { mono_ = mono; }
  void set_context(std::string word) { context_ = std::move(word); }

  const std::string& text() const { return *content_; }
  // The text as a shared snapshot: painting holds it without copying.
  std::shared_ptr<const std::string> content() const { return content_; }
  const std::string& placeholder() const { return placeholder_; }
  // The owner may replace the placeholder at any time; the view redraws.
  void set_placeholder(std::string text) {
    if (text == placeholder_) return;
    placeholder_ = std::move(text);
    notify();
  }
  const std::string& label() const { return label_; }
  bool masked() const { return masked_; }
  bool mono() const { return mono_; }
  const std::string& context() const { return context_; }
  bool invalid() const { return invalid_; }
  bool is_selecting() const { return is_selecting_; }
  ByteRange selected_range() const { return selected_range_; }
  bool selection_reversed() const { return selection_reversed_; }
  std::size_t caret() const;
  std::optional<ByteRange> marked_range() const { return marked_range_; }
  // The view that takes keyboard focus for this field (dead before the view exists).
  ui::FocusHandle focus_handle() const { return ui::FocusHandle(view_); }
  const std::shared_ptr<const ShapedLine>& last_layout() const { return last_layout_; }
  std::optional<QRectF> last_bounds() const { return last_bounds_; }
  ui::Events<TextInputEvent>& events() { return events_; }

  void set_text(std::string text);
  // Replaces the text as set_text does but reports no edit: for a value the owner puts in
  // itself, so its Changed handler sees only the user's edits.
  void set_text_silently(std::string text);
  void clear();
  void set_invalid(bool invalid);
  void clear_invalid() { set_invalid(false); }
  void mark_invalid() { set_invalid(true); }

  // Edit primitives.
  void move_to(std::size_t offset);
  void select_to(std::size_t offset);

  // The sixteen actions.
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
  void show_character_palette();
  void paste();
  void cut();
  void copy();
  void submit();

  // Left button, in the view's coordinates.
  void mouse_down(QPointF point, bool shift);
  void mouse_move(QPointF point);
  void mouse_up() { is_selecting_ = false; }
  std::size_t index_for_mouse(QPointF point) const;

  // Platform text input.
  Utf16Range selected_text_range(bool* reversed) const override;
  std::optional<Utf16Range> marked_text_range() const override;
  std::string text_for_range(Utf16Range range, Utf16Range* adjusted) const override;
  std::size_t text_length() const override { return utf16_length(*content_); }
  std::optional<QRectF> bounds_for_range(Utf16Range range) const override;
  std::optional<std::size_t> character_index_for_point(QPointF point) const override;
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override;
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> new_selection) override;
  void unmark_text() override;
  void set_selected_range(Utf16Range range) override;
  bool hides_text() const override { return masked_; }
  // Inserts a dropped or inserted clipboard item's text as it is (no line-break cleaning).
  void insert_clipboard_text(std::string_view text) { replace_text_in_range(std::nullopt, text); }

  // The text as painted: one bullet per cluster when masked.
  std::string display_text() const { return masked_ ? mask(*content_) : *content_; }

  // Called by the view.
  void attach_view(QWidget* view) { view_ = view; }
  void record_paint(std::shared_ptr<const ShapedLine> line, QRectF bounds);

 private:
  // The whole text replaced, the caret at its end, no selection or composition.
  void replace_all(std::string text);
  ByteRange replacement_range(std::optional<Utf16Range> range) const;
  void replace_content(ByteRange range, std::string_view text);
  bool delete_selection_or(std::size_t boundary);

  std::string label_;
  std::string placeholder_;
  std::shared_ptr<const std::string> content_;
  ByteRange selected_range_;
  bool selection_reversed_ = false;
  std::optional<ByteRange> marked_range_;
  std::shared_ptr<const ShapedLine> last_layout_;
  std::optional<QRectF> last_bounds_;
  bool is_selecting_ = false;
  bool masked_ = false;
  bool mono_ = false;
  bool invalid_ = false;
  std::string context_;
  QPointer<QWidget> view_;
  ui::Events<TextInputEvent> events_;
};

}  // namespace kit::text_input

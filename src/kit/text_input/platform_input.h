#pragma once

#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <Qt>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kit/text_input/text_offsets.h"

class QInputMethodEvent;
class QWidget;

namespace kit::text_input {

// What a text field answers to the platform's text input. Every range is in UTF-16 units of
// the whole text; geometry is in the coordinates of the field's view.
class PlatformInput {
 public:
  virtual ~PlatformInput() = default;

  virtual Utf16Range selected_text_range(bool* reversed) const = 0;
  virtual std::optional<Utf16Range> marked_text_range() const = 0;
  virtual std::string text_for_range(Utf16Range range, Utf16Range* adjusted) const = 0;
  virtual std::size_t text_length() const = 0;
  virtual std::optional<QRectF> bounds_for_range(Utf16Range range) const = 0;
  virtual std::optional<std::size_t> character_index_for_point(QPointF point) const = 0;
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                              std::string_view text,
                                              std::optional<Utf16Range> new_selection) = 0;
  virtual void unmark_text() = 0;
  virtual void set_selected_range(Utf16Range range) = 0;
  // A secret field: the platform gets no text and no predictions.
  virtual bool hides_text() const { return false; }
  virtual bool multi_line() const { return false; }
};

// Runs one input-method event against `target`: committed text replaces the composition (or
// the replacement range, or the selection); pre-edit text becomes the composition; a commit
// of exactly the composed text ends the composition and keeps it; an empty event while
// composing removes the composed text (the input method cancelled); a selection attribute
// sets the selection.
void apply_input_method_event(const QInputMethodEvent& event, PlatformInput& target);

// The answer to one input-method query, or an invalid QVariant for queries the view answers
// itself (font, clip rectangle). `argument` is the query's argument (a point for
// Qt::ImCursorPosition asks for the index at that point).
QVariant answer_input_method_query(Qt::InputMethodQuery query, const QVariant& argument,
                                   const PlatformInput& target);

// Focus notices to the platform, sent only while `view` holds keyboard focus.
void notice_selection_changed(const QWidget* view);
void notice_text_changed(const QWidget* view);

// The system character palette has no counterpart on Linux: the request is counted and
// nothing opens.
void show_character_palette(const QWidget* view);
int character_palette_requests();

}  // namespace kit::text_input

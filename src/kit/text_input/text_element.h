#pragma once

#include <QFont>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>

#include "kit/style/text_input.h"
#include "kit/text_input/shaped_line.h"

class QPainter;

namespace kit::text_input {

class TextInput;

// The placeholder as it fits `width`: cut with an ellipsis when too long.
std::string fitted_placeholder(const std::string& placeholder, const QFont& font, qreal width);

// The one line inside a text field: shapes the text (or the placeholder), places the caret
// or the selection, paints them and records what it painted for hit-testing.
class TextElement {
 public:
  struct Prepaint {
    std::shared_ptr<const ShapedLine> line;
    std::optional<QRectF> caret;
    std::optional<QRectF> selection;
  };

  TextElement(TextInput& input, const style::TextInputStyle& style)
      : input_(input), style_(style) {}

  Prepaint prepaint(QRectF bounds, const QFont& font) const;
  void paint(QPainter& painter, QRectF bounds, const Prepaint& prepaint, bool focused) const;

 private:
  TextInput& input_;
  const style::TextInputStyle& style_;
};

}  // namespace kit::text_input

/*
 * Lays out and paints the field's single line in two steps. prepaint chooses the shaped line and
 * works out where the selection or the caret goes; paint draws that result and hands the line and
 * its bounds back to the input through record_paint. The next prepaint compares against that
 * recorded line, so a repaint with the same text, font, colour and width shapes nothing again.
 * Both steps must be given the same bounds, because the rectangles from prepaint are already
 * placed in them.
 */
#include "kit/text_input/text_element.h"

#include <QFontMetricsF>
#include <QPainter>

#include "kit/text_input/text_input.h"

namespace kit::text_input {

std::string fitted_placeholder(const std::string& placeholder, const QFont& font, qreal width) {
  const QString whole = QString::fromStdString(placeholder);
  const QString shown = QFontMetricsF(font).elidedText(whole, Qt::ElideRight, width);
  // Returning the original string when nothing was cut lets a caller find out by plain equality
  // whether the placeholder fits; the view's tooltip does so.
  return shown == whole ? placeholder : shown.toStdString();
}

TextElement::Prepaint TextElement::prepaint(QRectF bounds, const QFont& font) const {
  Prepaint out;
  const std::string& text = input_.text();
  const bool masked = input_.masked();
  std::string display = input_.display_text();
  // The last line painted, when it is what would be shaped now.
  const auto& last = input_.last_layout();
  if (display.empty()) {
    // A placeholder too long for the field ends in an ellipsis; the view shows it whole in a
    // tooltip.
    std::string placeholder = fitted_placeholder(input_.placeholder(), font, bounds.width());
    if (last && last->made_from(placeholder, font, style_.placeholder_color, {}, 0)) {
      out.line = last;
    } else {
      out.line =
          std::make_shared<ShapedLine>(std::move(placeholder), font, style_.placeholder_color);
    }
  } else {
    std::vector<ShapedLine::Run> runs;
    // A composition splits the line into up to three runs so that only the middle one is
    // underlined. For "abcd" with bytes 1 to 3 marked they are 0-1, 1-3 and 3-4; a composition at
    // the very start or end leaves an empty run, which is dropped. With no composition the list
    // stays empty.
    if (auto marked = input_.marked_range()) {
      const std::size_t from = to_display(text, marked->start, masked);
      const std::size_t to = to_display(text, marked->end, masked);
      const ShapedLine::Run parts[] = {
          {{0, from}, style_.text_color, false},
          {{from, to}, style_.text_color, true},
          {{to, display.size()}, style_.text_color, false},
      };
      for (const auto& run : parts) {
        if (!run.range.empty()) runs.push_back(run);
      }
    }
    // Only what the field's width can show is shaped.
    if (last && last->made_from(display, font, style_.text_color, runs, bounds.width())) {
      out.line = last;
    } else {
      // display and runs are moved from here, so the code below works from text and the shaped
      // line instead.
      out.line = std::make_shared<ShapedLine>(std::move(display), font, style_.text_color,
                                              std::move(runs), bounds.width());
    }
  }

  const ByteRange sel = input_.selected_range();
  const std::size_t start = to_display(text, sel.start, masked);
  const std::size_t end = to_display(text, sel.end, masked);
  // Exactly one of selection and caret is set. When masked, both ends are counted in bullets of
  // three bytes: selecting the second letter of "abc" measures display bytes 3 to 6.
  if (start < end) {
    const qreal left = out.line->x_of(start);
    const qreal right = out.line->x_of(end);
    out.selection = QRectF(bounds.left() + left, bounds.top(), right - left, bounds.height());
  } else {
    // For empty text the line holds the placeholder, so the caret goes to the left edge without
    // measuring it.
    const qreal x = text.empty() ? 0 : out.line->x_of(to_display(text, input_.caret(), masked));
    out.caret = QRectF(bounds.left() + x, bounds.top() + style_.caret_inset, style_.caret_width,
                       bounds.height() - 2 * style_.caret_inset);
  }
  return out;
}

void TextElement::paint(QPainter& painter, QRectF bounds, const Prepaint& prepaint,
                        bool focused) const {
  // The selection goes under the glyphs and the caret over them. A selection stays visible without
  // focus, a caret does not.
  if (prepaint.selection) painter.fillRect(*prepaint.selection, style_.selection);
  prepaint.line->paint(painter, bounds.topLeft(), style_.line_height, style_.composition_underline);
  if (focused && prepaint.caret) painter.fillRect(*prepaint.caret, style_.caret_color);
  input_.record_paint(prepaint.line, bounds);
}

}  // namespace kit::text_input

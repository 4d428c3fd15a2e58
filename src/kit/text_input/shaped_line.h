#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/text_input/text_offsets.h"

class QPainter;

namespace kit::text_input {

// The font of a field: `base` at `px` logical pixels (QFont holds whole pixels only, so the
// size goes through points at the screen's logical resolution).
QFont font_at_px(QFont base, qreal px);

// One line of text shaped in one font, with byte offsets into its UTF-8 text. Glyph positions
// are taken at grapheme cluster starts, the only places a caret can stand.
class ShapedLine {
 public:
  struct Run {
    ByteRange range;
    QColor color;
    bool underline = false;
    bool operator==(const Run&) const = default;
  };

  // Shapes `text`; `runs` colour parts of it (empty: all in `color`). With `visible_width`,
  // a long text is shaped only as far as that width reaches, since nothing past it shows:
  // offsets beyond then sit at the shaped width.
  ShapedLine(std::string text, const QFont& font, QColor color, std::vector<Run> runs = {},
             qreal visible_width = 0);

  // Whether the constructor given these would make this line again: a field repainted
  // unchanged draws its last line instead of shaping the text anew.
  bool made_from(const std::string& text, const QFont& font, QColor color,
                 const std::vector<Run>& runs, qreal visible_width) const;

  const std::string& text() const { return text_; }
  qreal width() const { return width_; }
  qreal height() const { return height_; }
  const std::vector<Run>& runs() const { return runs_; }

  // x of the first glyph at or after `offset`, or the width when there is none.
  qreal x_of(std::size_t offset) const;
  // The boundary nearest to `x` (ties to the earlier one); the end beyond the width.
  std::size_t closest_index(qreal x) const;

  // Draws the line with its top-left corner at `origin`, centred in `line_height`;
  // underlined runs get a solid line `underline` px thick in their colour.
  void paint(QPainter& painter, QPointF origin, qreal line_height, qreal underline) const;

 private:
  qreal cursor_x(qsizetype utf16) const;
  void collect_starts() const;
  void shape(qsizetype units);

  std::string text_;
  QString qtext_;
  std::vector<Run> runs_;
  QFont font_;
  QColor color_;
  qreal visible_width_ = 0;
  std::unique_ptr<QTextLayout> layout_;
  qsizetype shaped_units_ = 0;
  std::size_t shaped_bytes_ = 0;
  qreal width_ = 0;
  qreal height_ = 0;
  qreal ascent_ = 0;
  qreal underline_pos_ = 0;
  // Cluster starts in UTF-16 units, filled on the first hit test.
  mutable std::vector<qsizetype> starts_;
};

}  // namespace kit::text_input

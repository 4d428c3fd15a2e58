/*
 * Paints a table's header row and turns mouse input on it into sorting and column resizing.
 * Columns, widths and sort are read from the table's delegate on each call, so the widget itself
 * keeps little more than hover and press state. A press records either a handle or a cell; moves
 * turn a handle press into a resize, and the release sorts if a cell was pressed. Painting and hit
 * testing use the same span and handle geometry, so what is drawn is what reacts.
 */
#include "kit/table/table_header.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "kit/table/autosize.h"
#include "kit/table/layout.h"
#include "kit/table/table.h"
#include "ui/qtext.h"

namespace kit::table {

Qt::Alignment align_for(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Icon:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case ColumnKind::Number:
      return Qt::AlignRight | Qt::AlignVCenter;
    // Text leaves the switch for the final return, so a value outside the listed kinds is
    // left-aligned too.
    case ColumnKind::Text:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

TableHeader::TableHeader(Table& table) : QWidget(&table), table_(table) {
  setObjectName("table-header");
  // Without tracking, moves arrive only while a button is held and the hover would not follow the
  // pointer.
  setMouseTracking(true);
  // Qt does not clear the background first, so paintEvent has to fill the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TableHeader::is_sorted(std::size_t column) const {
  const auto cols = table_.delegate().columns();
  // The sortable() test comes first because an unsortable column may carry the same key as the
  // current sort.
  if (column >= cols.size() || !cols[column].sortable()) return false;
  return cols[column].sort_key == table_.delegate().sort().first;
}

QString TableHeader::cell_label(std::size_t column) const {
  return label_for(column, table_.delegate().sort());
}

// The sort is passed in so that paintEvent can use one reading for all cells; its second member is
// true for descending, which gives the down-pointing mark.
QString TableHeader::label_for(std::size_t column, std::pair<std::uint8_t, bool> sort) const {
  const auto cols = table_.delegate().columns();
  if (column >= cols.size()) return {};
  const QString header = ui::qtext(cols[column].header);
  if (!cols[column].sortable() || cols[column].sort_key != sort.first) return header;
  return header + (sort.second ? QStringLiteral(" \u25BE") : QStringLiteral(" \u25B4"));
}

QString TableHeader::cell_accessible_label(std::size_t column) const {
  const auto cols = table_.delegate().columns();
  if (column >= cols.size()) return {};
  const QString subject = ui::qtext(cols[column].subject());
  if (!is_sorted(column)) return subject;
  const bool descending = table_.delegate().sort().second;
  return QStringLiteral("%1, sorted %2").arg(subject, descending ? "descending" : "ascending");
}

QRectF TableHeader::cell_rect(std::size_t column) const {
  auto& d = table_.delegate();
  const std::size_t n = d.columns().size();
  if (column >= n) return {};
  const auto spans = cell_spans(d.widths(), n, table_.row_width(), table_.table_style());
  // Spans are in unscrolled row coordinates: a span at x 200 with the table scrolled by 50 starts
  // at 150 in the widget.
  return QRectF(spans[column].x - table_.scroll_x(), 0, spans[column].width, height());
}

QRectF TableHeader::handle_rect(std::size_t column) const {
  auto& d = table_.delegate();
  if (column >= d.columns().size()) return {};
  // The qualified name is needed because this member hides the free function of the same name.
  return kit::table::handle_rect(d.widths(), column, table_.row_width(), float(height()),
                                 table_.table_style())
      .translated(-table_.scroll_x(), 0);
}

std::optional<std::size_t> TableHeader::handle_at(QPointF pos) const {
  const std::size_t n = table_.delegate().columns().size();
  for (std::size_t i = 0; i < n; ++i) {
    // A column with an empty handle rectangle cannot match, since a zero-sized QRectF contains no
    // point.
    if (handle_rect(i).contains(pos)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TableHeader::cell_at(QPointF pos) const {
  const std::size_t n = table_.delegate().columns().size();
  for (std::size_t i = 0; i < n; ++i) {
    // QRectF::contains counts the edges as inside, so a point on the border of two cells belongs
    // to the lower index: with cells 0 to 100 and 100 to 180, x = 100 gives the first.
    if (cell_rect(i).contains(pos)) return i;
  }
  return std::nullopt;
}

void TableHeader::paintEvent(QPaintEvent*) {
  const auto& s = table_.table_style();
  auto& d = table_.delegate();
  QPainter p(this);
  p.fillRect(rect(), s.header_background);
  p.fillRect(QRectF(0, height() - 1, width(), 1), s.header_border);
  const auto cols = d.columns();
  // The cells line up with the body's columns, scrolled as they are, and end where they do.
  p.setClipRect(QRectF(0, 0, table_.row_width(), height()));
  // The sort is read once for the whole header.
  const auto sort = d.sort();
  p.setFont(s.header_font.qfont());
  const auto spans = cell_spans(d.widths(), cols.size(), table_.row_width(), s);
  const float x0 = -table_.scroll_x();
  for (std::size_t j = 0; j < cols.size(); ++j) {
    // One pixel less than the full height keeps the hover fill off the bottom border.
    const QRectF box(x0 + spans[j].x, 0, spans[j].width, height() - 1);
    if (cols[j].sortable() && hover_cell_ && *hover_cell_ == j && !hover_handle_) {
      p.fillRect(box, s.header_hover);
    }
    if (cols[j].header.empty() || box.width() <= 0) continue;
    const bool sorted = cols[j].sortable() && cols[j].sort_key == sort.first;
    p.save();
    // Intersecting keeps the row-width clip set above; replacing it would let a label run past the
    // end of the row.
    p.setClipRect(box, Qt::IntersectClip);
    p.setPen(sorted ? s.header_sorted_text : s.header_text);
    p.drawText(box, int(align_for(cols[j].kind)) | Qt::TextSingleLine, label_for(j, sort));
    p.restore();
  }
  // The dividers get a second pass so that the hover fill of a neighbouring cell cannot cover
  // them.
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const QRectF h = handle_rect(j);
    if (h.isEmpty()) continue;
    if (hover_handle_ && *hover_handle_ == j) p.fillRect(h, s.handle_hover);
    const QRectF line(h.center().x() - 0.5, h.center().y() - s.divider_height / 2, 1,
                      s.divider_height);
    p.fillRect(line, s.divider);
  }
}

void TableHeader::update_hover(QPointF pos) {
  const auto handle = handle_at(pos);
  // A handle wins over the cell below it, so at most one of the two hover values is set.
  const auto cell = handle ? std::nullopt : cell_at(pos);
  if (handle != hover_handle_ || cell != hover_cell_) {
    hover_handle_ = handle;
    hover_cell_ = cell;
    update();
  }
  // The cursor is set on every move, even with the hover unchanged, so it follows a change in
  // whether the column is sortable.
  const auto cols = table_.delegate().columns();
  if (handle) {
    setCursor(Qt::SplitHCursor);
  } else if (cell && *cell < cols.size() && cols[*cell].sortable()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void TableHeader::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  press_pos_ = e->position();
  resizing_ = false;
  handle_pressed_ = false;
  pressed_cell_.reset();
  if (auto handle = handle_at(e->position())) {
    // The handle blocks the header cell beneath it.
    const float x = float(mapTo(window(), e->position().toPoint()).x());
    // The x is in window coordinates, as in mouseMoveEvent, which subtracts drag.start_x from its
    // own.
    table_.delegate().widths().start_drag(*handle, x);
    handle_pressed_ = true;
    return;
  }
  // The cell is only remembered here; sorting waits for a release on the same cell.
  pressed_cell_ = cell_at(e->position());
}

void TableHeader::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  if (auto handle = handle_at(e->position())) {
    // With the flag off, moves before the button comes up do not drag the width just fitted. No
    // cell is recorded either, so that release does not sort.
    handle_pressed_ = false;
    if (autosize(*handle)) {
      table_.delegate().columns_resized();
      table_.refresh();
    }
    return;
  }
  // The second click of a double click on a header cell is one more click.
  mousePressEvent(e);
}

// Only stores the new width. On true the caller must call columns_resized() and refresh(), as
// mouseDoubleClickEvent does.
bool TableHeader::autosize(std::size_t column) {
  auto& d = table_.delegate();
  if (column >= d.columns().size()) return false;
  const auto& scroll = *d.table_state().scroll;
  const RowRange rows = autosize_rows(d.row_count(), float(scroll.offset().y()),
                                      float(scroll.bounds().height()), table_.table_style());
  const float w = autosize_width(d, column, rows, measure_text, table_.table_style());
  return d.widths().set(column, w, table_.row_width());
}

void TableHeader::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) {
    update_hover(e->position());
    return;
  }
  // A held button that did not start on a handle changes neither the widths nor the hover.
  if (!handle_pressed_) return;
  // Small jitter is not a resize: with a drag distance of 10, a move by (6, 3) sums to 9 and is
  // ignored. Once resizing_ is set the test is skipped, so the pointer can come back to its start
  // and restore the width.
  if (!resizing_ &&
      (e->position() - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  resizing_ = true;
  auto& widths = table_.delegate().widths();
  const auto drag = widths.drag;
  if (!drag.active) return;
  float delta = float(mapTo(window(), e->position().toPoint()).x()) - drag.start_x;
  // Columns right of the flexible one are measured from the right edge.
  if (drag.column > widths.flex_index() && widths.flex_index() < widths.size()) delta = -delta;
  // The width is computed from the start of the drag and not from the last move, so rounding or
  // limits on the way do not add up.
  if (widths.set(drag.column, drag.start_width + delta, table_.row_width())) {
    table_.delegate().columns_resized();
    table_.refresh();
  }
}

void TableHeader::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  // Kept before the reset, because the state is cleared even when the release ends up doing
  // nothing.
  const bool was_resizing = resizing_;
  resizing_ = false;
  handle_pressed_ = false;
  const auto pressed = pressed_cell_;
  pressed_cell_.reset();
  if (was_resizing || !pressed) return;
  const auto cols = table_.delegate().columns();
  // The columns may have changed since the press, hence the range check. Dragging off to another
  // cell or onto a handle cancels the click.
  if (*pressed < cols.size() && cols[*pressed].sortable() && cell_at(e->position()) == pressed &&
      !handle_at(e->position())) {
    table_.delegate().sort_by(cols[*pressed].sort_key);
    table_.refresh();
  }
}

void TableHeader::leaveEvent(QEvent*) {
  hover_cell_.reset();
  hover_handle_.reset();
  update();
}

}  // namespace kit::table

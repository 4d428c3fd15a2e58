#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kit::table {

class Table;
enum class ColumnKind : std::uint8_t;

// Where a column's header label and cells sit: icons centred, numbers right, text left.
Qt::Alignment align_for(ColumnKind kind);

// The table's header row ("table-header"): one cell per column with its sort mark, and a
// resize handle per Fixed column. A click on a sortable cell sorts; a drag on a handle
// resizes its column; a double click on a handle fits the column to its texts.
class TableHeader : public QWidget {
  Q_OBJECT
 public:
  explicit TableHeader(Table& table);

  QRectF cell_rect(std::size_t column) const;
  QRectF handle_rect(std::size_t column) const;
  // The label a header cell shows ("Players ▾" on the sorted column).
  QString cell_label(std::size_t column) const;
  // The accessible label of a header cell ("Players, sorted descending").
  QString cell_accessible_label(std::size_t column) const;
  // Whether the cell is the sorted column.
  bool is_sorted(std::size_t column) const;

  // Fits `column` to its widest text; true when the width changed.
  bool autosize(std::size_t column);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;

 private:
  QString label_for(std::size_t column, std::pair<std::uint8_t, bool> sort) const;
  std::optional<std::size_t> handle_at(QPointF pos) const;
  std::optional<std::size_t> cell_at(QPointF pos) const;
  void update_hover(QPointF pos);

  Table& table_;
  std::optional<std::size_t> hover_cell_;
  std::optional<std::size_t> hover_handle_;
  std::optional<std::size_t> pressed_cell_;
  bool handle_pressed_ = false;
  bool resizing_ = false;
  QPointF press_pos_;
};

}  // namespace kit::table

#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/style/table.h"
#include "kit/table/column.h"
#include "kit/table/column_widths.h"
#include "kit/table/table_state.h"

class QWidget;

namespace kit::table {

// One keyboard move.
enum class Move : std::uint8_t {
  Prev = 0,
  Next = 1,
  PageUp = 2,
  PageDown = 3,
  First = 4,
  Last = 5
};

// How a modified press or Shift move extends the selection.
enum class ExtendMode : std::uint8_t { Toggle = 0, Range = 1, AddRange = 2 };

// What one cell shows: a text, an icon, or both (icon first).
struct CellContent {
  QString text;
  float font_px = style::kTable.cell_font.px;
  QColor colour = style::kTable.text;
  bool mono = false;
  int weight = 400;
  // Cut the text off with an ellipsis where the cell is too narrow (else it is clipped).
  bool elide = false;
  QPixmap icon;
};

// A cell's plain text and the size it is drawn at, for measuring a column.
struct CellText {
  QString text;
  float font_px = style::kTable.cell_font.px;
};

// What a view implements to show a table. The table owns no rows, selection or sort: rows
// are addressed by their index among the rows the delegate shows now, 0..row_count()-1.
// The defaults are single selection.
class TableDelegate {
 public:
  virtual ~TableDelegate() = default;

  // Fixed properties.
  virtual std::string_view table_name() const = 0;
  virtual std::string_view context_word() const = 0;
  virtual std::optional<QString> description() const { return std::nullopt; }
  virtual std::span<const Column> columns() const = 0;
  virtual ColumnWidths& widths() = 0;
  // Multiple selection: rows ask row_selected() one by one, the focused row shows its bar,
  // select-all and collapse act.
  virtual bool multiple_selection() const { return false; }
  // The title of the default empty state.
  virtual QString empty_title() const { return {}; }
  // The widget shown over the body while there are no rows; the table owns it.
  virtual QWidget* empty_state(QWidget* parent);
  virtual void activate() {}

  // Operations.
  virtual void select_row(std::size_t row) = 0;
  virtual bool row_focused(std::size_t) const { return false; }
  virtual TableState& table_state() = 0;
  virtual std::vector<CellContent> render_cells(std::size_t row, bool selected) const = 0;
  virtual bool row_selected(std::size_t row) const {
    auto s = selected_row();
    return s && *s == row;
  }
  virtual std::optional<std::size_t> selected_row() const = 0;
  // Opens the row menu for the current selection with its top-left corner at `position`
  // (window coordinates).
  virtual void row_context_menu(QPointF) {}
  virtual void columns_resized() {}
  virtual void select_all_rows() {}
  virtual void extend_selection(std::size_t row, ExtendMode) { select_row(row); }
  virtual void collapse_selection() {}
  // (sort key, descending)
  virtual std::pair<std::uint8_t, bool> sort() const = 0;
  virtual void sort_by(std::uint8_t key) = 0;
  virtual std::optional<CellText> cell_text(std::size_t, std::size_t) const { return std::nullopt; }
  virtual void focus_row(std::size_t row) { select_row(row); }
  virtual std::size_t row_count() const = 0;
  virtual QString row_label(std::size_t row) const = 0;
};

}  // namespace kit::table

/*
 * Supplies in-memory table delegates whose state tests can set and inspect directly. Base answers
 * the table's questions from plain fields and counts or lists its calls; one branch adds a single
 * optional row as selection, the other a selection model with ranges and a focused row. Header
 * clicks arrive at sort_by, which passes the key and the table's own descending-first list to the
 * shared sort_with. Row counts may be written straight to the field for single selection, but the
 * multiple-selection delegate needs set_rows, which keeps its three row-dependent members in step.
 */
#pragma once

#include <QPointF>
#include <cstddef>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "kit/table/columns.h"
#include "kit/table/table_delegate.h"
#include "model/selection/selection.h"

// Delegates shaped like the server list, the rules and the players tables. Each records
// what the table asked of it.
namespace test {

using kit::table::CellContent;
using kit::table::CellText;
using kit::table::Column;
using kit::table::ColumnWidths;
using kit::table::ExtendMode;
using kit::table::TableState;

// What every test delegate records.
struct Base : kit::table::TableDelegate {
  std::size_t rows = 0;
  TableState state;
  std::uint8_t sort_key = 0;
  bool descending = false;
  int activated = 0;
  int resized = 0;
  mutable std::size_t text_calls = 0;
  mutable std::size_t render_calls = 0;
  std::vector<QPointF> menus;
  std::vector<std::uint8_t> sorts;
  // Cells returned per row; -1 means one per column.
  int cells_per_row = -1;

  TableState& table_state() override { return state; }
  std::size_t row_count() const override { return rows; }
  std::pair<std::uint8_t, bool> sort() const override { return {sort_key, descending}; }
  void row_context_menu(QPointF at) override { menus.push_back(at); }
  QString row_label(std::size_t row) const override { return QStringLiteral("Row %1").arg(row); }
  std::vector<CellContent> render_cells(std::size_t row, bool) const override {
    ++render_calls;
    // A negative count follows the columns; zero yields an empty row, and other values let a test
    // hand the table fewer or more cells than it has columns.
    const std::size_t n = cells_per_row < 0 ? columns().size() : std::size_t(cells_per_row);
    std::vector<CellContent> out(n);
    for (std::size_t j = 0; j < n; ++j) out[j].text = QStringLiteral("r%1c%2").arg(row).arg(j);
    return out;
  }
  // Flips on the sorted key, else starts with `descending_first` for the listed keys.
  void sort_with(std::uint8_t key, std::initializer_list<std::uint8_t> descending_first) {
    sorts.push_back(key);
    // From key 2 descending with {2, 3} listed: key 2 gives ascending, then key 0 gives ascending,
    // then key 2 gives descending again.
    if (key == sort_key) {
      descending = !descending;
    } else {
      sort_key = key;
      descending = std::find(descending_first.begin(), descending_first.end(), key) !=
                   descending_first.end();
    }
  }
};

// One selected row at most, as the rules and players tables.
struct Single : Base {
  std::optional<std::size_t> selected;
  void select_row(std::size_t row) override { selected = row; }
  std::optional<std::size_t> selected_row() const override {
    // The stored index outlives a shrinking row count, so it is checked on reading: with row 5
    // selected and 3 rows left, nothing counts as selected.
    if (selected && *selected < rows) return selected;
    return std::nullopt;
  }
};

struct Rules : Single {
  // Widths belong to the delegate object, so two tables never share them. They must be built from
  // the same list that columns() returns, since both are indexed by column.
  ColumnWidths w{kit::table::RULE_COLUMNS};
  Rules() { sort_key = 0; }
  std::string_view table_name() const override { return "rules"; }
  std::string_view context_word() const override { return "RulesTable"; }
  std::span<const Column> columns() const override { return kit::table::RULE_COLUMNS; }
  ColumnWidths& widths() override { return w; }
  QString empty_title() const override { return QStringLiteral("No rules match"); }
  void sort_by(std::uint8_t key) override { sort_with(key, {}); }
};

struct Players : Single {
  ColumnWidths w{kit::table::PLAYER_COLUMNS};
  Players() {
    sort_key = 2;
    descending = true;
  }
  std::string_view table_name() const override { return "players"; }
  std::string_view context_word() const override { return "PlayersTable"; }
  std::span<const Column> columns() const override { return kit::table::PLAYER_COLUMNS; }
  ColumnWidths& widths() override { return w; }
  QString empty_title() const override { return QStringLiteral("No players online"); }
  void sort_by(std::uint8_t key) override { sort_with(key, {2, 3}); }
};

// Multiple selection over the rows in their shown order, as the server list.
struct Servers : Base {
  ColumnWidths w{kit::table::SERVER_COLUMNS};
  model::selection::Selection sel;
  std::vector<std::size_t> visible;

  Servers() {
    sort_key = 1;
    // Minimums are matched by column name, so reordering the columns does not shift them; a name
    // that matches no column changes nothing.
    for (auto [name, min] : {std::pair{"Server", 120.f},
                             {"Map", 60.f},
                             {"Players", 56.f},
                             {"Ping", 48.f},
                             {"Group", 40.f}}) {
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (w.names[i] == name) w.minimums[i] = min;
      }
    }
  }
  // Clearing before resizing drops the old selection and focus, so no row chosen under the former
  // count survives. The shown order starts as the identity: 3 rows give {0, 1, 2}.
  void set_rows(std::size_t n) {
    rows = n;
    visible.resize(n);
    std::iota(visible.begin(), visible.end(), std::size_t{0});
    sel.clear();
    sel.resize(n);
  }
  std::string_view table_name() const override { return "servers"; }
  std::string_view context_word() const override { return "ServerList"; }
  std::optional<QString> description() const override {
    return QStringLiteral(
        "Multiple selection: Shift-click or Command-click, Shift with the "
        "arrow keys, Command-A for all");
  }
  std::span<const Column> columns() const override { return kit::table::SERVER_COLUMNS; }
  ColumnWidths& widths() override { return w; }
  bool multiple_selection() const override { return true; }
  QString empty_title() const override { return QStringLiteral("No servers"); }
  void activate() override { ++activated; }
  void select_row(std::size_t row) override {
    // Brings the selection to the current row count before the row is used as an index into it.
    sel.resize(rows);
    sel.select_only(row);
  }
  bool row_focused(std::size_t row) const override { return sel.focus() == row; }
  bool row_selected(std::size_t row) const override { return sel.is_selected(row); }
  std::optional<std::size_t> selected_row() const override {
    if (sel.focus() && *sel.focus() < rows) return sel.focus();
    return std::nullopt;
  }
  void columns_resized() override { ++resized; }
  void select_all_rows() override {
    sel.resize(rows);
    sel.select_all(visible);
  }
  void extend_selection(std::size_t row, ExtendMode mode) override {
    // The mode crosses over as a bare number, so the values of ExtendMode have to agree with what
    // Selection::extend expects.
    sel.extend(visible, row, std::uint8_t(mode));
  }
  void collapse_selection() override {
    // Without a focused row the selection is left as it is; otherwise the focused row alone
    // remains.
    if (sel.focus()) select_row(*sel.focus());
  }
  void focus_row(std::size_t row) override { sel.set_focus(row); }
  void sort_by(std::uint8_t key) override { sort_with(key, {3}); }
  std::optional<CellText> cell_text(std::size_t row, std::size_t column) const override {
    // Counted before the checks, so calls that yield no text count too. Columns 1 to 4 have none,
    // nor do indexes out of range.
    ++text_calls;
    if (row >= rows || column >= columns().size() || (column >= 1 && column <= 4)) {
      return std::nullopt;
    }
    return CellText{QStringLiteral("text %1").arg(row), column == 5 ? 12.5f : 12.0f};
  }
  std::vector<std::size_t> selected_rows() const { return sel.selected_in(visible); }
};

}  // namespace test

/*
 * Declares a widget that is also the delegate of the table inside it: the table asks it for
 * columns, cells, selection and sort order, and hands user choices back through select_row(),
 * sort_by() and row_context_menu(). What must last between those calls, such as column widths and
 * the table state, lives here, while the rules, their order and the selection stay in
 * DetailsState.
 */
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "kit/menu/context_menu.h"
#include "kit/table/table.h"
#include "kit/table/table_delegate.h"
#include "panels/players/details_empty.h"
#include "panels/players/style.h"

namespace kit::text_input {
class TextInput;
class TextInputView;
}  // namespace kit::text_input
namespace state::browser {
class Browser;
}
namespace state::details {
class DetailsState;
}
namespace panels::players {
class StatusLine;
class TextLine;
}  // namespace panels::players

namespace panels::rules {

// render_cells() returns its cells in this order, so a column added or moved here needs the same
// change there.
inline constexpr std::array<kit::table::Column, 2> kRuleColumns{{
    {kit::table::ColumnWidth::Fixed(190), "Rule", "Rule", kit::table::ColumnKind::Text, 0},
    {kit::table::ColumnWidth::Flex(), "Value", "Value", kit::table::ColumnKind::Text, 1},
}};

// The Rules tab: the selected server's rules under a filter that narrows them as the user
// types ("12/120"), sortable by name or value, with a copy menu per row.
class RulesPanel : public QWidget, public kit::table::TableDelegate {
  Q_OBJECT
 public:
  RulesPanel(state::details::DetailsState* details, state::browser::Browser* browser,
             QWidget* parent = nullptr, const players::DetailsStyle& style = players::kDetails);
  ~RulesPanel() override;

  void render();

  kit::table::Table* table() const { return table_; }
  kit::text_input::TextInput* filter() const { return filter_; }
  kit::text_input::TextInputView* filter_view() const { return filter_view_; }
  players::TextLine* counter() const { return counter_; }
  players::StatusLine* status_line() const { return status_; }
  // Null while there is no menu.
  kit::menu::ContextMenu* row_menu() const { return row_menu_; }
  QWidget* empty_state_widget() const { return empty_; }
  void focus_table();

  // kit::table::TableDelegate
  std::string_view table_name() const override { return "rules"; }
  std::string_view context_word() const override { return "RulesTable"; }
  // The span points at a constant with static storage, so it stays valid however long the table
  // keeps it.
  std::span<const kit::table::Column> columns() const override { return kRuleColumns; }
  kit::table::ColumnWidths& widths() override { return widths_; }
  QString empty_title() const override { return QStringLiteral("No rules match"); }
  void select_row(std::size_t row) override;
  kit::table::TableState& table_state() override { return table_state_; }
  std::vector<kit::table::CellContent> render_cells(std::size_t row, bool selected) const override;
  std::optional<std::size_t> selected_row() const override;
  void row_context_menu(QPointF position) override;
  std::pair<std::uint8_t, bool> sort() const override;
  void sort_by(std::uint8_t key) override;
  std::size_t row_count() const override;
  QString row_label(std::size_t row) const override;

 protected:
  // The lines above the table and its header with one row; below that the bottom panel
  // scrolls rather than squeezing them.
  QSize minimumSizeHint() const override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void clear_filter();

  // Held by reference: a style passed to the constructor must outlive the panel, as the default
  // kDetails does.
  const players::DetailsStyle& s_;
  // Both are owned elsewhere; a QPointer turns null when its object is destroyed, and the methods
  // then act as if there were no rules.
  QPointer<state::details::DetailsState> details_;
  QPointer<state::browser::Browser> browser_;
  kit::table::ColumnWidths widths_{kRuleColumns};
  kit::table::TableState table_state_;
  // This and the widget pointers below are set once in the constructor; Qt's parent-child tree
  // deletes the widgets.
  QWidget* content_ = nullptr;
  kit::text_input::TextInput* filter_ = nullptr;
  kit::text_input::TextInputView* filter_view_ = nullptr;
  players::TextLine* counter_ = nullptr;
  players::StatusLine* status_ = nullptr;
  kit::table::Table* table_ = nullptr;
  QPointer<QWidget> empty_;
  // The empty case the panel was last made for. The browser observer compares it with the current
  // case and skips the render when they agree.
  std::optional<players::DetailsEmpty> made_for_;
  QPointer<kit::menu::ContextMenu> row_menu_;
  QPointF row_menu_at_;
};

}  // namespace panels::rules

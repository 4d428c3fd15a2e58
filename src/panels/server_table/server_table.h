#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keys/label.h"
#include "kit/menu/context_menu.h"
#include "kit/table/table.h"
#include "kit/table/table_delegate.h"
#include "panels/server_table/columns.h"
#include "panels/server_table/list_access.h"
#include "panels/server_table/table_event.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace panels::server_table {

// The table's accessible description in the platform's words for the secondary modifier
// ("Command" on macOS, "Ctrl" elsewhere).
QString selection_description(keys::LabelStyle style = keys::platform_label_style());

// Joins the addresses of the list's selected rows (in table order; the focused row alone when
// none is shown) one per line and puts them on the clipboard; an empty text changes nothing.
void copy_selection(const model::list::ServerList& list);

// The server list view: the active list as the kit's virtual table ("servers", key context
// "ServerList"), one table state per source, the server actions and the row menu.
class ServerTable : public QWidget, public kit::table::TableDelegate {
  Q_OBJECT
 public:
  explicit ServerTable(ListAccess access, QWidget* parent = nullptr);
  ~ServerTable() override;

  kit::table::Table* table() const { return table_; }
  ui::FocusHandle focus_handle();
  void focus();
  ui::Events<TableEvent>& events() { return events_; }

  model::list::ServerList* list() const;
  persist::layout::SourceTab source() const;
  bool favorites() const;
  bool show_master() const;
  const ListOps& ops() const { return access_.ops; }
  std::size_t column_count() const { return columns().size(); }

  // The selection by visible position: the row alone (brought into view), or extended with
  // a model::selection::Selection mode.
  void select_only(std::size_t position);
  void select_row(std::size_t position, std::uint8_t mode);
  // A header click on column `column` of the current table.
  void sort_by_column(std::size_t column);
  void reveal_selection();

  // The four server actions.
  void copy_selection();
  void remove_selected();
  void edit_focused();
  void connect_focused();

  // Column widths: both tables back to their defaults, or the saved "servers" map applied.
  void reset_columns();
  void restore_columns(const std::map<std::string, float>& saved);
  const kit::table::ColumnWidths& widths_of(bool master) const {
    return master ? widths_master_ : widths_;
  }

  // The open row menu and where it was opened (window pixels).
  kit::menu::ContextMenu* row_menu() const { return row_menu_; }
  QPointF row_menu_position() const { return row_menu_at_; }

  // kit::table::TableDelegate
  std::string_view table_name() const override { return "servers"; }
  std::string_view context_word() const override { return "ServerList"; }
  std::optional<QString> description() const override { return selection_description(); }
  std::span<const kit::table::Column> columns() const override;
  kit::table::ColumnWidths& widths() override { return show_master() ? widths_master_ : widths_; }
  bool multiple_selection() const override { return true; }
  QWidget* empty_state(QWidget* parent) override;
  void activate() override;
  void select_row(std::size_t row) override;
  bool row_focused(std::size_t row) const override;
  kit::table::TableState& table_state() override;
  std::vector<kit::table::CellContent> render_cells(std::size_t row, bool selected) const override;
  bool row_selected(std::size_t row) const override;
  std::optional<std::size_t> selected_row() const override;
  void row_context_menu(QPointF position) override;
  void columns_resized() override;
  void select_all_rows() override;
  void extend_selection(std::size_t row, kit::table::ExtendMode mode) override;
  void collapse_selection() override;
  std::pair<std::uint8_t, bool> sort() const override;
  void sort_by(std::uint8_t key) override;
  std::optional<kit::table::CellText> cell_text(std::size_t row, std::size_t column) const override;
  void focus_row(std::size_t row) override;
  std::size_t row_count() const override;
  QString row_label(std::size_t row) const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void list_changed();
  void changed();
  QString label() const;

  ListAccess access_;
  ui::Events<TableEvent> events_;
  kit::table::ColumnWidths widths_ = column_widths(COLUMNS);
  kit::table::ColumnWidths widths_master_ = column_widths(MASTER_COLUMNS);
  std::array<kit::table::TableState, 4> tables_;
  kit::table::Table* table_ = nullptr;
  QPointer<kit::menu::ContextMenu> row_menu_;
  QPointF row_menu_at_;
  // Where the focused entry was last found in the visible order; checked before use.
  mutable std::size_t focus_hint_ = 0;
  // A sort was asked for and is still being worked out: reveal the focus once it is done.
  bool reveal_when_shown_ = false;
};

}  // namespace panels::server_table

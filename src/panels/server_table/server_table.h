#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Qt's "slots" keyword macro would eat the list's field of that name.
#pragma push_macro("slots")
#undef slots
#include "model/list/server_list.h"
#pragma pop_macro("slots")
#include "panels/server_table/columns.h"
#include "panels/server_table/table_event.h"
#include "ui/entity.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace panels::server_table {

// How the table reaches the active list of the browser.
struct ListAccess {
  ui::Entity* owner = nullptr;  // notifies when lists or the active source change
  std::function<model::list::ServerList*()> active_list;
  std::function<bool()> favorites;  // the active list is the favourites
  std::function<bool()> masters;    // the active list shows the Master column
  std::function<void(const std::string& address)> record_connect;
  std::function<void(bool descending, model::list::SortKey key)> set_sort;
};

// The server list view: the active list as a sortable virtual table, one painted row per
// visible server, only visible rows drawn.
class ServerTable : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 24;
  static constexpr int kRowHeight = 22;

  explicit ServerTable(ListAccess access, QWidget* parent = nullptr);

  ui::FocusHandle focus_handle() { return ui::FocusHandle(viewport()); }
  ui::Events<TableEvent>& events() { return events_; }

  std::size_t column_count() const { return show_master() ? kMasterColumnCount : kColumnCount; }
  // Column rectangles in viewport pixels for the current width.
  std::vector<std::pair<int, int>> column_spans() const;
  // The rectangle of a visible row position in viewport pixels (may lie outside the view).
  QRect row_rect(std::size_t position) const;
  std::size_t row_count() const;

  // Header click on a column: a new sortable column sorts ascending (Players descending),
  // the same column again flips the direction.
  void sort_by_column(std::size_t column);
  void select_row(std::size_t position, std::uint8_t mode);
  // Selects the row alone and focuses it (plain click, arrow keys).
  void select_only(std::size_t position);

  void copy_selection();
  void remove_selected();
  void edit_focused();
  void connect_focused();
  void reset_columns();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool show_master() const;
  model::list::ServerList* list() const;
  void list_changed();
  void scroll_to(std::size_t position);
  // Moves the focused row as the navigation key `key` would; false when it is no such key.
  bool move_focus(int key);
  void paint_row(QPainter& painter, const model::list::Row& row, const QRect& rect,
                 bool selected, bool focused, const std::vector<std::pair<int, int>>& spans);
  std::optional<std::size_t> position_at(int y) const;

  ListAccess access_;
  ui::Events<TableEvent> events_;
};

}  // namespace panels::server_table

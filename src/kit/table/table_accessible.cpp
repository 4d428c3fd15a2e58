/*
 * Gives assistive technology objects for the header cells, resize handles and rows. Once install()
 * has run, Qt asks factory() for the interface of an object, and child() then hands out parts that
 * part() makes on first request and keeps by id in parts_. No row data is stored: each query reads
 * the delegate and the table's geometry at that moment, so a child's index changes as the table
 * scrolls. childCount() and child() must keep counting in the same order: headers, handles, rows
 * in view, empty state.
 */
#include "kit/table/table_accessible.h"

#include "kit/table/table.h"
#include "kit/table/table_header.h"

namespace kit::table {

namespace {

using Part = TableAccessible::Part;

// A painted part of the table: a header cell, a resize handle or a row.
class PartAccessible : public QAccessibleInterface {
 public:
  // `index` is a column for a header or handle and an absolute row number for a row, never a
  // position among the children.
  PartAccessible(const TableAccessible* table, Part kind, std::size_t index)
      : table_(table), kind_(kind), index_(index) {}

  // A part can outlive its row, since it stays registered when the rows shrink; it then reports
  // itself invalid. The table is tested first because count() goes through its widget.
  bool isValid() const override { return table_->isValid() && index_ < count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return table_->window(); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return const_cast<TableAccessible*>(table_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessible::Role role() const override {
    switch (kind_) {
      case Part::Header:
        return QAccessible::ColumnHeader;
      case Part::Handle:
        return QAccessible::Splitter;
      case Part::Row:
        break;
    }
    return QAccessible::Row;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    Table* table = table_->table();
    const auto cols = table->delegate().columns();
    switch (kind_) {
      case Part::Header:
        return table->header()->cell_accessible_label(index_);
      case Part::Handle: {
        // The subject is passed with its length, so it needs no terminating null.
        const auto subject = cols[index_].subject();
        return QStringLiteral("Resize the %1 column")
            .arg(QString::fromUtf8(subject.data(), qsizetype(subject.size())));
      }
      case Part::Row:
        return table->delegate().row_label(index_);
    }
    return {};
  }

  QRect rect() const override {
    if (!isValid()) return {};
    Table* table = table_->table();
    QRectF r;
    switch (kind_) {
      case Part::Header:
        r = table->header_cell_rect(index_);
        break;
      case Part::Handle:
        r = table->resize_handle_rect(index_);
        break;
      case Part::Row:
        r = table->row_rect(index_);
        break;
    }
    // The table's rects are in its own coordinates, while accessibility wants screen ones. A row
    // out of view has an empty rect.
    return QRect(table->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
  }

  // A row scrolled out of view stays valid and is marked invisible instead.
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid() || kind_ != Part::Row) return s;
    auto& d = table_->table()->delegate();
    s.selectable = true;
    s.selected = d.row_selected(index_);
    s.active = d.multiple_selection() && d.row_focused(index_);
    s.invisible = table_->table()->row_rect(index_).isEmpty();
    return s;
  }

 private:
  std::size_t count() const {
    auto& d = table_->table()->delegate();
    return kind_ == Part::Row ? d.row_count() : d.columns().size();
  }

  const TableAccessible* table_;
  Part kind_;
  std::size_t index_;
};

// Qt tries the class name and then those of its base classes, so subclasses of Table match too.
// The name must include the namespaces, and null leaves the object to other factories.
QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("kit::table::Table") && object && object->isWidgetType()) {
    return new TableAccessible(static_cast<Table*>(object));
  }
  return nullptr;
}

// The fixed-width columns, in column order: the ones that have a handle.
std::vector<std::size_t> handle_columns(Table* table) {
  // Widths fixed, flexible, fixed give {0, 2}. Both lengths bound the loop, so every result is a
  // valid column.
  std::vector<std::size_t> out;
  const auto& current = table->delegate().widths().current;
  for (std::size_t i = 0; i < current.size() && i < table->delegate().columns().size(); ++i) {
    if (current[i].is_fixed()) out.push_back(i);
  }
  return out;
}

}  // namespace

TableAccessible::TableAccessible(Table* table) : QAccessibleWidget(table, QAccessible::Table) {}

TableAccessible::~TableAccessible() {
  // The parts have no QObject whose destruction would release them, and they point back to this
  // object, so they must go with it.
  for (const auto& [key, id] : parts_) QAccessible::deleteAccessibleInterface(id);
}

void TableAccessible::install() {
  // The static's initialiser runs once however often this is called; the comma supplies a value,
  // as installFactory() returns none.
  static const bool installed = (QAccessible::installFactory(factory), true);
  (void)installed;
}

Table* TableAccessible::table() const {
  return static_cast<Table*>(widget());
}

// Repeated calls return the same object, which indexOfChild() relies on when it compares pointers.
// Qt's registry owns the interface.
QAccessibleInterface* TableAccessible::part(Part kind, std::size_t index) const {
  const auto key = std::pair{kind, index};
  if (auto it = parts_.find(key); it != parts_.end()) {
    return QAccessible::accessibleInterface(it->second);
  }
  auto* iface = new PartAccessible(this, kind, index);
  parts_[key] = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

void* TableAccessible::interface_cast(QAccessible::InterfaceType t) {
  // The cast must come before the conversion to void*, because the table interface is a second
  // base at a different address.
  if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QString TableAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Name) return table()->label();
  if (t == QAccessible::Description) {
    return table()->delegate().description().value_or(QString());
  }
  return QAccessibleWidget::text(t);
}

QWidget* TableAccessible::empty_child() const {
  QWidget* empty = table()->empty_widget();
  return empty && table()->delegate().row_count() == 0 ? empty : nullptr;
}

int TableAccessible::childCount() const {
  const auto [first, end] = table()->rows_in_view();
  return int(table()->delegate().columns().size() + handle_columns(table()).size() + (end - first) +
             (empty_child() ? 1 : 0));
}

// With 3 columns, 2 of them fixed, and rows [10, 15) in view, index 7 becomes 4 past the headers
// and 2 past the handles, giving row 12.
QAccessibleInterface* TableAccessible::child(int index) const {
  if (index < 0) return nullptr;
  std::size_t i = std::size_t(index);
  const std::size_t columns = table()->delegate().columns().size();
  if (i < columns) return part(Part::Header, i);
  i -= columns;
  const auto handles = handle_columns(table());
  if (i < handles.size()) return part(Part::Handle, handles[i]);
  i -= handles.size();
  const auto [first, end] = table()->rows_in_view();
  if (first + i < end) return part(Part::Row, first + i);
  i -= end - first;
  // The empty state covers the body while there are no rows.
  if (i == 0) {
    if (QWidget* empty = empty_child()) return QAccessible::queryAccessibleInterface(empty);
  }
  return nullptr;
}

// Searches by building each child in turn, so a row out of view yields -1 even if its part exists.
int TableAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (int i = 0, n = childCount(); i < n; ++i) {
    if (this->child(i) == child) return i;
  }
  return -1;
}

// The selected row must also be the focused one; it may lie outside the view.
QAccessibleInterface* TableAccessible::focusChild() const {
  auto& d = table()->delegate();
  if (!d.multiple_selection()) return nullptr;
  auto row = d.selected_row();
  if (!row || !d.row_focused(*row)) return nullptr;
  return part(Part::Row, *row);
}

QString TableAccessible::columnDescription(int column) const {
  return table()->header()->cell_accessible_label(std::size_t(std::max(column, 0)));
}

QString TableAccessible::rowDescription(int row) const {
  if (row < 0 || std::size_t(row) >= table()->delegate().row_count()) return {};
  return table()->delegate().row_label(std::size_t(row));
}

int TableAccessible::selectedRowCount() const {
  return int(selectedRows().size());
}

int TableAccessible::columnCount() const {
  return int(table()->delegate().columns().size());
}

int TableAccessible::rowCount() const {
  return int(table()->delegate().row_count());
}

// Asks the delegate about every row, so the cost grows with the row count, for selectedRowCount()
// as well.
QList<int> TableAccessible::selectedRows() const {
  QList<int> out;
  auto& d = table()->delegate();
  for (std::size_t r = 0, n = d.row_count(); r < n; ++r) {
    if (d.row_selected(r)) out.push_back(int(r));
  }
  return out;
}

bool TableAccessible::isRowSelected(int row) const {
  return row >= 0 && table()->delegate().row_selected(std::size_t(row));
}

bool TableAccessible::selectRow(int row) {
  if (row < 0 || std::size_t(row) >= table()->delegate().row_count()) return false;
  table()->delegate().select_row(std::size_t(row));
  // The table reads the selection from the delegate when painting, so it is refreshed after the
  // change.
  table()->refresh();
  return true;
}

}  // namespace kit::table

#pragma once

#include <QAccessibleWidget>
#include <cstddef>
#include <map>
#include <utility>

namespace kit::table {

class Table;

// The table as assistive technology sees it: a table with its label, description and row
// and column counts; its children are the header cells, the resize handles, the rows in
// view and, while there are no rows, the empty state; the focused row of a multiple
// selection is the active descendant.
class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  enum class Part { Header, Handle, Row };

  explicit TableAccessible(Table* table);
  ~TableAccessible() override;

  Table* table() const;
  // The interface of one part, made on first use.
  QAccessibleInterface* part(Part kind, std::size_t index) const;

  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* focusChild() const override;

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int, int) const override { return nullptr; }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  int columnCount() const override;
  int rowCount() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  // Installs the factory that gives every Table this interface; once.
  static void install();

 private:
  // The empty state while it stands in for the rows, else null.
  QWidget* empty_child() const;

  mutable std::map<std::pair<Part, std::size_t>, QAccessible::Id> parts_;
};

}  // namespace kit::table

#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dialogs/history/tables.h"
#include "kit/accessible.h"

namespace kit::scrollbar {
class ScrollHandle;
class Scrollbar;
}  // namespace kit::scrollbar

namespace dialogs::history {

class RowList;

// The band of rows under the header, as assistive technology sees it: a list whose children
// are the rows in view, each a row with its label. It paints nothing and takes no input.
class RowsArea : public QWidget {
  Q_OBJECT
 public:
  RowsArea(const QString& id, RowList* list);
  RowList* list() const { return list_; }

 private:
  RowList* list_;
};

// A framed table of uniform rows under a header: only the visible rows are built (by the
// owner's row builder) and painted. It takes keyboard focus; keys go to on_key.
class RowList : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  using Builder = std::function<std::vector<Row>(std::size_t start, std::size_t end)>;

  // `rows_id` names the band of rows, present while there are rows.
  RowList(const QString& id, const QString& rows_id, std::vector<Cell> header,
          QWidget* parent = nullptr);
  ~RowList() override;

  void set_rows(std::size_t count, Builder build);
  void set_empty_text(const QString& text);
  void set_label(const QString& label);
  // Brings a row into view; a row at or past the end leaves the list as it is.
  void scroll_to(std::size_t row);
  void on_key(std::function<bool(std::string_view)> fn) { on_key_ = std::move(fn); }

  std::size_t count() const { return count_; }
  // The rows painted now: first index and how many (tests).
  std::pair<std::size_t, std::size_t> visible() const;
  const kit::scrollbar::ScrollHandle& scroll() const { return *scroll_; }
  const QString& empty_text() const { return empty_; }
  // One row's accessible label (its cells' texts when it has none) and where it is drawn.
  QString row_label(std::size_t row) const;
  QRectF row_rect(std::size_t row) const;
  // Where the cells of a row drawn in `row` go: while the list scrolls they end before the
  // scrollbar's track, in the header as in the rows.
  std::vector<QRectF> cell_rects(const std::vector<Cell>& cells, const QRectF& row) const;
  // The header's band, as wide as the rows'.
  QRectF header_rect() const;
  RowsArea* rows_area() const { return rows_area_; }

  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRectF rows_rect() const;
  void relayout();
  void paint_cells(QPainter& p, const std::vector<Cell>& cells, const QRectF& row, bool header);

  std::vector<Cell> header_;
  std::size_t count_ = 0;
  Builder build_;
  QString empty_;
  QString label_;
  std::shared_ptr<kit::scrollbar::ScrollHandle> scroll_;
  std::shared_ptr<float> grab_;
  kit::scrollbar::Scrollbar* scrollbar_;
  RowsArea* rows_area_;
  std::function<bool(std::string_view)> on_key_;
};

}  // namespace dialogs::history

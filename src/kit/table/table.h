#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "kit/style/table.h"
#include "kit/table/layout.h"
#include "kit/table/table_delegate.h"
#include "kit/table/text_cache.h"

namespace kit::scrollbar {
class Scrollbar;
}

namespace kit::table {

class SideScrollbar;
class TableHeader;

// The virtual table: header, uniform 22 px rows (only the visible ones are painted), overlay
// scrollbar and empty state. It owns nothing of the rows: every paint reads the delegate, and
// keys, presses and drags become delegate calls. The object name and the body's are the
// delegate's table name.
class Table : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `label` is the accessible label (callers put the row count in it).
  Table(TableDelegate& delegate, QString label, QWidget* parent = nullptr,
        const style::TableStyle& style = style::kTable);
  ~Table() override;

  TableDelegate& delegate() const { return delegate_; }
  // The widget shown over the body while there are no rows, if any.
  QWidget* empty_widget() const { return empty_; }
  // The focus ring, shown while the table holds focus reached from the keyboard.
  QWidget* focus_ring() const { return ring_; }
  const style::TableStyle& table_style() const { return style_; }
  QString label() const { return label_; }
  void set_label(QString label);

  // Re-render: reads the delegate afresh (row count, scroll request, empty state) and repaints.
  void refresh();

  // Query hooks, in this widget's coordinates. A row's rect is empty when it is not in view.
  QRectF row_rect(std::size_t row) const;
  QRectF header_cell_rect(std::size_t column) const;
  QRectF resize_handle_rect(std::size_t column) const;
  QRectF body_rect() const;
  scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }
  SideScrollbar* side_scrollbar() const { return side_; }
  TableHeader* header() const { return header_; }
  // Rows painted by the last paint, as [first, end).
  std::pair<std::size_t, std::size_t> painted_rows() const { return painted_; }
  // Rows in view at the scroll position laid out now, as [first, end): what the next paint
  // draws.
  std::pair<std::size_t, std::size_t> rows_in_view() const;
  // The laid-out cell texts, those of the rows next to the view included.
  const TextCache& text_cache() const { return text_cache_; }
  // Whether rows next to the view are still waiting to be laid out.
  bool warming() const { return warm_timer_.isActive(); }
  std::optional<std::size_t> row_at(QPointF viewport_pos) const;
  // The width the cells are laid out in: the body's, less the vertical scrollbar's track
  // while it shows, so no cell lies under it.
  float row_width() const;
  // How far the row runs past that width (its columns' least widths do not fit), and how
  // far it is scrolled to the left to show what lies there.
  float overflow() const;
  float scroll_x() const { return scroll_x_; }
  void set_scroll_x(float px);
  // The whole text of the cell at a viewport point when the cell shows it cut, else nothing;
  // the pointer's tooltip over the rows.
  std::optional<QString> cut_text_at(QPointF viewport_pos);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void scrollContentsBy(int, int) override {}

 private:
  void register_actions();
  void sync();
  void row_press(QMouseEvent* e, bool double_click);
  void move(Move move, bool extend);
  // Tells assistive technology about a selection the user changed: the current row (the
  // focused row of a multiple selection) when it moved, and the selection.
  enum class SelectionChange { Replaced, Extended, Kept };
  void announce(std::optional<std::size_t> before, SelectionChange change);
  void paint_row(QPainter& p, std::size_t row, bool selected, float y, float width, bool multiple,
                 std::span<const Column> columns, const std::vector<Span>& spans);
  struct CellFont {
    bool mono = false;
    int px = 0;
    int weight = 400;
    QFont font;
    // The font as a painter holds it once set, which text layouts are keyed by; unset until
    // a paint has used the font.
    std::optional<QFont> drawn;
  };
  // The font of a cell's text, made once per size, weight and family.
  CellFont& cell_font(const CellContent& c);
  std::vector<Span> own_spans(std::size_t count, std::size_t shared, float width) const;
  // Lays out the texts of the page of rows below the view and of the one above it, a slice
  // at a time while the UI thread is idle, so a scroll finds them ready.
  void warm_later(std::size_t first, std::size_t end);
  void warm_slice();
  void warm_row(std::size_t row, std::span<const Column> columns, const std::vector<Span>& spans,
                float width);

  TableDelegate& delegate_;
  const style::TableStyle& style_;
  QString label_;
  TableHeader* header_ = nullptr;
  scrollbar::Scrollbar* scrollbar_ = nullptr;
  SideScrollbar* side_ = nullptr;
  QPointer<QWidget> empty_;
  QWidget* ring_ = nullptr;
  std::optional<std::size_t> hover_row_;
  QPointF pointer_;  // in the viewport, for the tooltip of a cut cell
  std::pair<std::size_t, std::size_t> painted_{0, 0};
  TextCache text_cache_;
  // A deque keeps the fonts in place as more are added.
  std::deque<CellFont> fonts_;
  // The painter's font (one of fonts_) and pen colour, while painting.
  const QFont* painter_font_ = nullptr;
  std::optional<QColor> painter_pen_;
  // The painted rows the warming works around and how far it has got: steps below a page
  // count rows under the view, the rest rows above it.
  std::pair<std::size_t, std::size_t> warm_around_{0, 0};
  std::size_t warm_step_ = 0;
  QTimer warm_timer_;
  float scroll_x_ = 0;
};

}  // namespace kit::table

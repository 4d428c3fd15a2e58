#pragma once

#include <QRectF>
#include <QWidget>

#include "kit/style/scrollbar.h"

namespace kit::table {

class Table;

// The sideways overlay scrollbar of a table whose row runs past its body: a track along the
// body's bottom edge, drawn and dragged as the vertical one is, shown only while the row
// overflows. It scrolls the rows and the header together.
class SideScrollbar : public QWidget {
  Q_OBJECT
 public:
  SideScrollbar(Table& table, const style::ScrollbarStyle& style = style::kScrollbar);

  // Follows the table: placed along its bottom edge and shown only when needed.
  void sync();
  // Whether the table's row runs far enough past its body to show the bar.
  bool wanted() const;
  // The painted thumb in this widget's coordinates.
  QRectF thumb_rect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  // Scrolls so the thumb, held `grab` px right of its left end, sits under `x`.
  void drag_to(float x);

  Table& table_;
  const style::ScrollbarStyle& style_;
  bool hovered_ = false;
  bool pressed_ = false;
  float grab_ = 0;
  QRectF painted_thumb_;
};

}  // namespace kit::table

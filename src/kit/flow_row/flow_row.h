#pragma once

#include <QWidget>

namespace kit::flow_row {

// Items in lines that wrap: each keeps its preferred size (never wider than the row), the
// next line starts when one is full, and each line is packed to the start or to the end.
// The contents margins pad the whole; the gap lies between items and between lines.
//
//   auto* row = new FlowRow(8, FlowRow::Pack::End);
//   row->setContentsMargins(0, 4, 0, 0);
//   new Button("ok", row);  // children, placed in creation order
class FlowRow : public QWidget {
  Q_OBJECT
 public:
  enum class Pack { Start, End };
  explicit FlowRow(int gap, Pack pack = Pack::Start, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }
  // Places the items again after one changed its size or visibility.
  void relayout();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int arrange(int width, bool place) const;

  int gap_;
  Pack pack_;
};

}  // namespace kit::flow_row

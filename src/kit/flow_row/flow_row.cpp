/*
 * Places child widgets in wrapping lines. One routine, arrange, walks the children that are not
 * hidden, collects a line until the next item no longer fits, and returns the total height. Size
 * queries run it without moving anything; a resize or layout request runs it to place the
 * children.
 */
#include "kit/flow_row/flow_row.h"

#include <QEvent>
#include <algorithm>
#include <vector>

namespace kit::flow_row {

FlowRow::FlowRow(int gap, Pack pack, QWidget* parent) : QWidget(parent), gap_(gap), pack_(pack) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize FlowRow::sizeHint() const {
  // As wide as all items on one line; a narrower row wraps them.
  const QMargins m = contentsMargins();
  int width = 0;
  int count = 0;
  for (QObject* o : children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isHidden()) continue;
    width += child->sizeHint().width();
    ++count;
  }
  width += std::max(0, count - 1) * gap_ + m.left() + m.right();
  // Widths 50 and 70 with gap 8 and no margins make 128, which just fits, so arrange keeps one
  // line.
  return QSize(width, arrange(width, false));
}

// The needed height can change while the width stays, so the parent layout is told and the
// children are placed at once.
void FlowRow::relayout() {
  updateGeometry();
  arrange(width(), true);
}

void FlowRow::resizeEvent(QResizeEvent*) {
  arrange(width(), true);
}

bool FlowRow::event(QEvent* event) {
  // A child shown, hidden, added or resized changes the lines.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

int FlowRow::arrange(int width, bool place) const {
  const QMargins m = contentsMargins();
  const int inner = std::max(0, width - m.left() - m.right());
  struct Item {
    QWidget* widget;
    QSize size;
  };
  std::vector<Item> line;
  int y = m.top();
  int line_width = 0;
  auto finish_line = [&] {
    if (line.empty()) return;
    int height = 0;
    for (const auto& item : line) height = std::max(height, item.size.height());
    if (place) {
      int x = m.left() + (pack_ == Pack::End ? std::max(0, inner - line_width) : 0);
      for (const auto& item : line) {
        item.widget->setGeometry(x, y + (height - item.size.height()) / 2, item.size.width(),
                                 item.size.height());
        x += item.size.width() + gap_;
      }
    }
    y += height + gap_;
    line.clear();
    line_width = 0;
  };
  for (QObject* o : children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isHidden()) continue;
    QSize size = child->sizeHint();
    size.setWidth(std::min(size.width(), inner));
    // With inner 200, gap 8 and widths 90, 80 and 60, the first two take 178; 178 + 8 + 60 = 246
    // is too wide, so the third starts a new line.
    if (!line.empty() && line_width + gap_ + size.width() > inner) finish_line();
    line_width += (line.empty() ? 0 : gap_) + size.width();
    line.push_back({child, size});
  }
  const bool any = y > m.top() || !line.empty();
  finish_line();
  // Each finished line added a gap, so the last one is taken off; without items only the margins
  // remain.
  return (any ? y - gap_ : y) + m.bottom();
}

}  // namespace kit::flow_row

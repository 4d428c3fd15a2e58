/*
 * Draws a framed table with a fixed header and scrolling rows of equal height, asking a builder
 * callback only for the rows it needs. set_rows stores the count and the builder, relayout passes
 * the resulting height to the scroll handle shared with the scrollbar, and visible turns the
 * handle's offset into a range of row indices. Painting and the accessibility objects both work
 * from that range. The rows are painted by RowList itself; the RowsArea child gives assistive
 * tools a list whose children are the rows in view. Keys go to a callback, while the wheel moves
 * the handle directly.
 */
#include "dialogs/history/row_list.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QWheelEvent>
#include <cmath>
#include <map>

#include "dialogs/history/style.h"
#include "kit/scrollbar/scroll_handle.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/scrollbar/wheel.h"
#include "kit/style/text.h"
#include "kit/text_input/text_offsets.h"
#include "ui/qtext.h"

namespace dialogs::history {

namespace {

// Gives the key names that on_key_ receives. Any other key yields an empty view, which
// keyPressEvent takes as a key to pass on.
std::string_view key_name(int key) {
  switch (key) {
    case Qt::Key_Up:
      return "up";
    case Qt::Key_Down:
      return "down";
    case Qt::Key_Home:
      return "home";
    case Qt::Key_End:
      return "end";
    case Qt::Key_PageUp:
      return "pageup";
    case Qt::Key_PageDown:
      return "pagedown";
    case Qt::Key_Left:
      return "left";
    case Qt::Key_Right:
      return "right";
    default:
      return {};
  }
}

// One painted row of a RowsArea.
class RowAccessible : public QAccessibleInterface {
 public:
  // The index counts from the start of the whole list, not from the first row in view. The area
  // pointer is plain and must outlive this object, which holds because the area's destructor
  // deletes its rows.
  RowAccessible(QAccessibleInterface* area, RowList* list, std::size_t index)
      : area_(area), list_(list), index_(index) {}

  // The list pointer clears itself when the list is destroyed, and the count may shrink after this
  // object was made, so both are checked before a row is read.
  bool isValid() const override { return list_ && index_ < list_->count(); }
  // A painted row has no QObject behind it, so Qt can know it only through the id it gets on
  // registration.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return area_->window(); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return area_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::Row; }
  QAccessible::State state() const override { return {}; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? list_->row_label(index_) : QString();
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QRectF r = list_->row_rect(index_);
    return QRect(list_->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
  }

 private:
  QAccessibleInterface* area_;
  QPointer<RowList> list_;
  std::size_t index_;
};

// Exposes the rows in view as children, made on demand and cached by row index, so a row keeps the
// same interface while the user scrolls away and back.
class RowsAreaAccessible : public QAccessibleWidget {
 public:
  explicit RowsAreaAccessible(RowsArea* area) : QAccessibleWidget(area, QAccessible::List) {}
  ~RowsAreaAccessible() override {
    // Registered interfaces live in Qt's accessibility cache; deleting them by id both removes the
    // entry and frees the object.
    for (const auto& [index, id] : rows_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override {
    const auto [first, n] = list()->visible();
    (void)first;
    return static_cast<int>(n);
  }
  QAccessibleInterface* child(int index) const override {
    const auto [first, n] = list()->visible();
    if (index < 0 || static_cast<std::size_t>(index) >= n) return nullptr;
    // Child numbers are relative to the view: with row 10 the first in view, child 2 is row 12.
    const std::size_t row = first + static_cast<std::size_t>(index);
    if (auto it = rows_.find(row); it != rows_.end()) {
      return QAccessible::accessibleInterface(it->second);
    }
    auto* iface = new RowAccessible(const_cast<RowsAreaAccessible*>(this), list(), row);
    rows_[row] = QAccessible::registerAccessibleInterface(iface);
    return iface;
  }
  // Comparing pointers works because child returns the cached interface for a row instead of a new
  // one.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0, n = childCount(); i < n; ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }

 private:
  RowList* list() const { return static_cast<RowsArea*>(widget())->list(); }
  mutable std::map<std::size_t, QAccessible::Id> rows_;
};

QAccessibleInterface* rows_factory(const QString& class_name, QObject* object) {
  // Qt offers every class name to the factory, so the match must be exact before the static_cast;
  // returning null leaves other objects to the other factories.
  if (class_name == QLatin1String("dialogs::history::RowsArea") && object &&
      object->isWidgetType()) {
    return new RowsAreaAccessible(static_cast<RowsArea*>(object));
  }
  return nullptr;
}

}  // namespace

RowsArea::RowsArea(const QString& id, RowList* list) : QWidget(list), list_(list) {
  // The static local installs the factory once per process, when the first RowsArea is created.
  static const bool installed = (QAccessible::installFactory(rows_factory), true);
  (void)installed;
  setObjectName(id);
  // Mouse events fall through to the RowList below, which handles the wheel.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

RowList::RowList(const QString& id, const QString& rows_id, std::vector<Cell> header,
                 QWidget* parent)
    : QWidget(parent),
      header_(std::move(header)),
      scroll_(std::make_shared<kit::scrollbar::ScrollHandle>()),
      grab_(std::make_shared<float>(0)) {
  kit::install_accessibility();
  setObjectName(id);
  setFocusPolicy(Qt::StrongFocus);
  rows_area_ = new RowsArea(rows_id, this);
  rows_area_->hide();
  // List and scrollbar share one scroll handle, so the scrolled signal only needs a repaint:
  // paintEvent reads the offset from the handle.
  scrollbar_ = new kit::scrollbar::Scrollbar(id + QStringLiteral("-scrollbar"), scroll_, grab_,
                                             style::kHistory.header_height + 1, this);
  connect(scrollbar_, &kit::scrollbar::Scrollbar::scrolled, this, [this] { update(); });
}

RowList::~RowList() = default;

// The builder is kept and called later, from painting and from accessibility queries, so whatever
// it captures must stay valid until it is replaced. It takes a half-open range of row indices.
void RowList::set_rows(std::size_t count, Builder build) {
  count_ = count;
  build_ = std::move(build);
  relayout();
  update();
}

void RowList::set_empty_text(const QString& text) {
  if (text == empty_) return;
  empty_ = text;
  update();
}

void RowList::set_label(const QString& label) {
  label_ = label;
}

void RowList::scroll_to(std::size_t row) {
  if (row >= count_) return;
  scroll_->request_scroll(row);
  relayout();
  update();
}

// Leaves one pixel for the frame at the left, right and bottom and one for the line under the
// header. The height stops at 0 when the widget is shorter than its header.
QRectF RowList::rows_rect() const {
  return QRectF(1, style::kHistory.header_height + 1, width() - 2,
                std::max(0.0, height() - style::kHistory.header_height - 2.0));
}

// Builds just this row. A row without a label of its own is read as its cell texts joined by
// commas.
QString RowList::row_label(std::size_t row) const {
  if (row >= count_ || !build_) return {};
  const auto rows = build_(row, row + 1);
  if (rows.empty()) return {};
  if (!rows[0].label.empty()) return ui::qtext(rows[0].label);
  QStringList texts;
  for (const auto& c : rows[0].cells) texts << ui::qtext(c.text);
  return texts.join(QStringLiteral(", "));
}

// The offset is zero or negative once scrolled. With the area at 29, an offset of -50 and rows 20
// high, row 3 starts at 29 - 50 + 60 = 39. Clipping to the area leaves an empty rectangle for a
// row out of view.
QRectF RowList::row_rect(std::size_t row) const {
  const QRectF area = rows_rect();
  const float top = static_cast<float>(area.top() + scroll_->offset().y()) +
                    static_cast<float>(row) * style::kHistory.row_height;
  return QRectF(area.left(), top, area.width(), style::kHistory.row_height).intersected(area);
}

// Call this after a change of row count, size or scroll position. The handle gets the new extents
// before the scrollbar is synced, and the rows area is hidden while there is nothing to list.
void RowList::relayout() {
  rows_area_->setGeometry(rows_rect().toRect());
  rows_area_->setVisible(count_ > 0 && build_);
  scroll_->layout(rows_rect(), static_cast<float>(count_) * style::kHistory.row_height,
                  style::kHistory.row_height);
  scrollbar_->sync();
}

// Returns the first row and how many follow, counting partly shown rows. Scrolled by 50 in a view
// 100 high with rows of 20, it goes from floor(2.5) = 2 up to ceil(7.5) = 8, giving {2, 6}. Both
// ends are capped at the count.
std::pair<std::size_t, std::size_t> RowList::visible() const {
  if (count_ == 0) return {0, 0};
  const float offset = -static_cast<float>(scroll_->offset().y());
  const auto first = static_cast<std::size_t>(std::floor(offset / style::kHistory.row_height));
  const auto last = static_cast<std::size_t>(
      std::ceil((offset + static_cast<float>(rows_rect().height())) / style::kHistory.row_height));
  const std::size_t begin = std::min(first, count_);
  return {begin, std::min(last, count_) - begin};
}

// Shares its left edge and width with the rows so that header cells line up with the columns.
QRectF RowList::header_rect() const {
  const QRectF area = rows_rect();
  return QRectF(area.left(), 0, area.width(), style::kHistory.header_height);
}

// A cell of width 0 takes the space the fixed cells leave. In a row of 400 with a gutter of 10,
// padding of 12 per side, 180 of fixed cells and two gaps of 8, that is 170. Each such cell gets
// the full amount, so use at most one per row.
std::vector<QRectF> RowList::cell_rects(const std::vector<Cell>& cells, const QRectF& row) const {
  const float gutter = kit::scrollbar::needed(*scroll_) ? kit::style::kScrollbar.track_width : 0.0f;
  float fixed = 0;
  for (const auto& c : cells) fixed += c.width;
  // The size is unsigned, so an empty list must not reach the subtraction.
  const float gaps =
      style::kHistory.cell_gap * static_cast<float>(cells.empty() ? 0 : cells.size() - 1);
  const float free = std::max(0.0f, static_cast<float>(row.width()) - gutter -
                                        2 * style::kHistory.cell_padding - fixed - gaps);
  float x = static_cast<float>(row.left()) + style::kHistory.cell_padding;
  std::vector<QRectF> rects;
  for (const auto& c : cells) {
    const float w = c.width > 0 ? c.width : free;
    rects.emplace_back(x, row.top(), w, row.height());
    x += w + style::kHistory.cell_gap;
  }
  return rects;
}

void RowList::paint_cells(QPainter& p, const std::vector<Cell>& cells, const QRectF& row,
                          bool header) {
  const auto rects = cell_rects(cells, row);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const QRectF& cell = rects[i];
    const float w = static_cast<float>(cell.width());
    if (header)
      p.setFont(style::kHistory.header_font.qfont());
    else
      p.setFont((c.mono ? style::kHistory.mono_cell_font : style::kHistory.cell_font).qfont());
    p.setPen(c.colour);
    const QString text =
        p.fontMetrics().elidedText(ui::qtext(c.text), Qt::ElideRight, static_cast<int>(w));
    p.drawText(cell, (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
  }
}

void RowList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the antialiased
  // frame sharp.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(frame, style::kHistory.frame_radius, style::kHistory.frame_radius);
  p.save();
  p.setClipPath(clip);
  const QRectF head(0, 0, width(), style::kHistory.header_height);
  p.fillRect(head, style::kHistory.header_fill);
  p.fillRect(QRectF(0, style::kHistory.header_height, width(), 1), style::kHistory.frame);
  paint_cells(p, header_, header_rect(), true);
  const QRectF area = rows_rect();
  if (count_ == 0 || !build_) {
    p.setPen(style::kHistory.muted);
    p.setFont(style::kHistory.empty_font.qfont());
    p.drawText(area, Qt::AlignCenter, empty_);
  } else {
    // Intersecting keeps the rounded clip and stops a partly scrolled row from painting over the
    // header.
    p.setClipRect(area, Qt::IntersectClip);
    const auto [first, n] = visible();
    const auto rows = build_(first, first + n);
    const float offset = static_cast<float>(scroll_->offset().y());
    // Loops over what the builder returned, not over n, so a shorter answer leaves blank space
    // instead of reading past the end.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float top = static_cast<float>(area.top()) + offset +
                        static_cast<float>(first + i) * style::kHistory.row_height;
      const QRectF row(area.left(), top, area.width(), style::kHistory.row_height);
      p.fillRect(QRectF(row.left(), row.bottom() - 1, row.width(), 1), style::kHistory.row_line);
      paint_cells(p, rows[i].cells, row, false);
    }
  }
  p.restore();
  // Drawn after the restore so that the clip does not cut the frame. Its colour shows focus, which
  // is why both focus handlers repaint.
  p.setPen(QPen(hasFocus() ? style::kHistory.muted : style::kHistory.frame, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, style::kHistory.frame_radius, style::kHistory.frame_radius);
}

void RowList::keyPressEvent(QKeyEvent* event) {
  const auto name = key_name(event->key());
  // The callback returns true when it used the key. Otherwise QWidget's handler ignores the event
  // and it travels on to the parent.
  if (!name.empty() && on_key_ && on_key_(name)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void RowList::wheelEvent(QWheelEvent* event) {
  // Rows do not move sideways.
  if (kit::scrollbar::turned_sideways(*event)) {
    event->ignore();
    return;
  }
  // One wheel notch is 120 units and moves three rows, so with rows of 20 a turn of 40 units moves
  // 20 pixels.
  const float dy = float(event->angleDelta().y() / 120.0 * 3 * style::kHistory.row_height);
  // At its end the list lets the turn go on to the dialog around it.
  if (!scroll_->scroll_by(dy)) {
    event->ignore();
    return;
  }
  relayout();
  update();
  event->accept();
}

void RowList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void RowList::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void RowList::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

kit::A11y RowList::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Table;
  a.name = label_;
  return a;
}

}  // namespace dialogs::history

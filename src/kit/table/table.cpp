/*
 * Paints a scrolling list of rows whose cells, widths and selection come from a delegate, and
 * turns keys, mouse and wheel into calls on that delegate. Input changes the selection or a scroll
 * position, refresh() lays out through sync() and asks for a repaint, and announce() then reports
 * selection changes to assistive technology. sync() also opens each paint, so it has to settle
 * without asking for more paints. Painting, tooltips and warming share one cell geometry,
 * cell_spans() followed by place_cell(), and must stay in step. After a paint, a timer prepares
 * the texts of nearby rows in short slices.
 */
#include "kit/table/table.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "keys/actions.h"
#include "kit/focus_ring.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/scrollbar/wheel.h"
#include "kit/style/scrollbar.h"
#include "kit/table/layout.h"
#include "kit/table/navigate.h"
#include "kit/table/side_scrollbar.h"
#include "kit/table/table_accessible.h"
#include "kit/table/table_header.h"
#include "kit/tooltip/hover.h"
#include "ui/action.h"
#include "ui/focus.h"
#include "ui/key_context.h"
#include "ui/qtext.h"

namespace kit::table {

namespace {

// Pixels per wheel notch.
constexpr float kWheelStep = 66;

// The longest the idle warming of nearby rows holds the UI thread at a time.
constexpr qint64 kWarmSliceNs = 1'000'000;

// Where a cell's icon (its left edge) and its text go inside the cell's box.
struct CellPlace {
  double icon_x = 0;
  QRectF text_box;
};

// An icon beside text sits at the box's left edge whatever the alignment; an icon alone follows
// the alignment. With a box starting at 10, a 16 px icon and a gap of 6, the text starts at 32.
// The right edge stays put, so the text box shrinks by what the icon takes.
CellPlace place_cell(const CellContent& c, const QRectF& box, Qt::Alignment align, float gap) {
  CellPlace out{box.left(), box};
  if (!c.icon.isNull()) {
    const QSizeF size = c.icon.deviceIndependentSize();
    if (c.text.isEmpty()) {
      if (align & Qt::AlignHCenter) out.icon_x = box.center().x() - size.width() / 2;
      if (align & Qt::AlignRight) out.icon_x = box.right() - size.width();
    }
    out.text_box.setLeft(out.icon_x + size.width() + gap);
  }
  return out;
}

// Whether a cell's text is cut to its box. A text of at most one font size per character
// fits; most cells skip the measuring.
bool cut_text(const CellContent& c, const QRectF& text_box) {
  // Ten characters at 12 px count as 120, so a 120 px box needs no cutting. A true result means
  // the text may be too long, not that it is.
  return c.elide && !(double(c.text.size()) * c.font_px <= text_box.width());
}

// Whether `top` is its parent's topmost child widget and `below` the one right under it.
bool topmost(const QWidget* below, const QWidget* top) {
  // Qt keeps child widgets in stacking order with the topmost last, hence the walk from the back.
  // Children that are not widgets are skipped.
  const QObjectList& kids = top->parentWidget()->children();
  const QWidget* order[2] = {top, below};
  int seen = 0;
  for (auto it = kids.crbegin(); it != kids.crend() && seen < 2; ++it) {
    const auto* w = qobject_cast<const QWidget*>(*it);
    if (!w) continue;
    if (w != order[seen]) return false;
    ++seen;
  }
  return seen == 2;
}

}  // namespace

Table::Table(TableDelegate& delegate, QString label, QWidget* parent,
             const style::TableStyle& style)
    : QAbstractScrollArea(parent), delegate_(delegate), style_(style), label_(std::move(label)) {
  TableAccessible::install();
  const QString name = ui::qtext(delegate_.table_name());
  setObjectName(name);
  viewport()->setObjectName(name);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The top margin leaves room for the header, so viewport coordinates start below it and have to
  // be translated to become table coordinates.
  setViewportMargins(0, int(style_.header_height), 0, 0);
  setFocusPolicy(Qt::StrongFocus);
  // Focus meant for the viewport lands on the table, where the key context and the actions are
  // registered.
  viewport()->setFocusProxy(this);
  // Without tracking, moves arrive just while a button is down, and neither the hovered row nor
  // the tooltip's position would follow the pointer.
  viewport()->setMouseTracking(true);
  // Qt no longer clears the viewport before a paint, so paintEvent() must fill all of it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(label_);
  // A single shot of 0 ms runs when the event loop gets to it; warm_slice() starts it again while
  // work remains, which lets input and paints in between.
  warm_timer_.setSingleShot(true);
  warm_timer_.setInterval(0);
  connect(&warm_timer_, &QTimer::timeout, this, &Table::warm_slice);
  if (auto d = delegate_.description()) setAccessibleDescription(*d);
  ui::set_key_context(this, QStringLiteral("VirtualTable ") + ui::qtext(delegate_.context_word()));

  // Sibling widgets stack in the order they are made, so the bars lie over the rows and the focus
  // ring is made last to lie over everything.
  header_ = new TableHeader(*this);
  auto& state = delegate_.table_state();
  scrollbar_ = new scrollbar::Scrollbar(name + QStringLiteral("-scrollbar"), state.scroll,
                                        state.grab, style_.header_height, this);
  connect(scrollbar_, &scrollbar::Scrollbar::scrolled, this, &Table::refresh);
  side_ = new SideScrollbar(*this);
  empty_ = delegate_.empty_state(this);
  if (empty_) empty_->hide();
  // Around the whole table, header and empty state included.
  ring_ = new FocusRing(this, QStringLiteral("table-focus-ring"), style_.focus_ring_width,
                        style_.focus_ring);
  register_actions();
  // The tooltip asks with the position mouseMoveEvent() stored last.
  tooltip::whole_text_tooltip(viewport(), [this] { return cut_text_at(pointer_); });
}

Table::~Table() = default;

void Table::set_label(QString label) {
  // Every name set is announced: only a new text is.
  if (label == label_) return;
  label_ = std::move(label);
  setAccessibleName(label_);
}

void Table::register_actions() {
  using namespace keys;
  ui::on_action<SelectPrev>(this, [this] { move(Move::Prev, false); });
  ui::on_action<SelectNext>(this, [this] { move(Move::Next, false); });
  ui::on_action<SelectPageUp>(this, [this] { move(Move::PageUp, false); });
  ui::on_action<SelectPageDown>(this, [this] { move(Move::PageDown, false); });
  ui::on_action<SelectFirst>(this, [this] { move(Move::First, false); });
  ui::on_action<SelectLast>(this, [this] { move(Move::Last, false); });
  ui::on_action<ExtendPrev>(this, [this] { move(Move::Prev, true); });
  ui::on_action<ExtendNext>(this, [this] { move(Move::Next, true); });
  ui::on_action<ExtendPageUp>(this, [this] { move(Move::PageUp, true); });
  ui::on_action<ExtendPageDown>(this, [this] { move(Move::PageDown, true); });
  ui::on_action<ExtendFirst>(this, [this] { move(Move::First, true); });
  ui::on_action<ExtendLast>(this, [this] { move(Move::Last, true); });
  ui::on_action<SelectAllRows>(this, [this] {
    if (!delegate_.multiple_selection()) return;
    // The selected row is read before the change, because announce() compares it with the one
    // after.
    const auto before = delegate_.selected_row();
    delegate_.select_all_rows();
    refresh();
    announce(before, SelectionChange::Extended);
  });
  ui::on_action<CollapseSelection>(this, [this] {
    if (!delegate_.multiple_selection()) return;
    const auto before = delegate_.selected_row();
    delegate_.collapse_selection();
    // The request comes before refresh(), whose layout brings the row into view.
    if (auto row = delegate_.selected_row()) delegate_.table_state().scroll->request_scroll(*row);
    refresh();
    announce(before, SelectionChange::Replaced);
  });
  ui::on_action<Activate>(this, [this] {
    if (delegate_.selected_row()) delegate_.activate();
  });
  ui::on_action<ShowContextMenu>(this, [this] {
    auto row = delegate_.selected_row();
    if (!row) return;
    auto& state = delegate_.table_state();
    // The origin uses the scroll position before the request is applied.
    const QPointF origin = state.row_origin(*row);
    state.scroll->request_scroll(*row);
    delegate_.row_context_menu(origin);
    refresh();
  });
}

// The order matters: refresh() has to apply the scroll request before announce() looks the row up
// among the accessible children. Extending in a single selection table is reported as a replaced
// selection.
void Table::move(Move m, bool extend) {
  const auto before = delegate_.selected_row();
  if (!navigate(delegate_, m, extend)) return;
  refresh();
  const bool extended = extend && delegate_.multiple_selection();
  announce(before, extended ? SelectionChange::Extended : SelectionChange::Replaced);
}

void Table::announce(std::optional<std::size_t> before, SelectionChange change) {
  // Nobody listens: no interfaces are made for a key press.
  if (!QAccessible::isActive()) return;
  // The cast gives null when the interface is of another kind, and then nothing is announced.
  auto* access = dynamic_cast<TableAccessible*>(QAccessible::queryAccessibleInterface(this));
  if (!access) return;
  const auto now = delegate_.selected_row();
  // Rows are told by their place among the table's children, as Qt's own views do; the
  // row is in view by now, its scroll request applied.
  const int child = now ? access->indexOfChild(access->part(TableAccessible::Part::Row, *now)) : -1;
  auto send = [this](QAccessible::Event type, int index) {
    QAccessibleEvent event(this, type);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
  };
  // SelectionWithin concerns the table as a whole, so it carries no child. For a kept selection
  // neither branch sends anything, but a changed row is still reported below.
  if (change == SelectionChange::Extended) {
    send(QAccessible::SelectionWithin, -1);
  } else if (change == SelectionChange::Replaced && child >= 0) {
    send(QAccessible::Selection, child);
  }
  if (child < 0 || now == before) return;
  // The focused row of a multiple selection is the table's active descendant.
  if (delegate_.multiple_selection()) send(QAccessible::ActiveDescendantChanged, child);
  // The widget keeps the keyboard focus while the row changes, so Qt sends no focus event of its
  // own for the row.
  if (hasFocus()) send(QAccessible::Focus, child);
}

// The header is a widget of its own and needs its own update to stay in line with the rows.
void Table::refresh() {
  sync();
  viewport()->update();
  header_->update();
}

// Brings the scroll state, header, vertical bar and empty state in line with the table's size and
// row count. It runs from painting, resizing, showing, wheel turns and refresh(), so repeating it
// with nothing changed must cause no further work.
void Table::sync() {
  auto& state = delegate_.table_state();
  state.focus = ui::FocusHandle(this);
  scrollbar_->set_handle(state.scroll, state.grab);
  const std::size_t n = delegate_.row_count();
  // The scroll bounds are kept in window coordinates, so the viewport's corner is mapped to the
  // window first.
  const QPoint origin = window() ? viewport()->mapTo(window(), QPoint(0, 0)) : QPoint();
  // Room under the last row for the sideways bar, so scrolling to the end shows it whole.
  const float side = side_->wanted() ? style::kScrollbar.track_width : 0.0f;
  // With 100 rows of 20 px and a 12 px sideways bar wanted, the content is 2012 px high.
  state.scroll->layout(QRectF(origin, QSizeF(viewport()->size())),
                       float(double(n) * style_.row_height) + side, style_.row_height);
  header_->setGeometry(0, 0, width(), int(style_.header_height));
  scrollbar_->sync();
  if (empty_) {
    const int top = int(style_.header_height);
    empty_->setGeometry(0, top, width(), std::max(0, height() - top));
    // A raise repaints even when nothing moves, and sync() runs from paintEvent: raising
    // only when the order is off keeps a settled empty table from painting forever.
    if (n == 0 && !topmost(empty_, ring_)) {
      empty_->raise();
      ring_->raise();
    }
    empty_->setVisible(n == 0);
  }
}

void Table::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  sync();
  // Comes after sync(), since the bar's width and thumb depend on the row width that the new
  // layout gives.
  side_->sync();
}

void Table::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  sync();
}

bool Table::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Leave) {
    // No move event follows once the pointer has left, so the hover fill is cleared here.
    hover_row_.reset();
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// The scroll offset is zero or negative as the list moves down: y 10 with an offset of -50 is 60
// px into the content, which is row 3 at 20 px a row.
std::optional<std::size_t> Table::row_at(QPointF pos) const {
  const auto& scroll = *delegate_.table_state().scroll;
  const double content_y = pos.y() - scroll.offset().y();
  // Negative positions are turned away before the conversion to an unsigned row, which is
  // undefined for them.
  if (content_y < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) return std::nullopt;
  const auto row = std::size_t(content_y / style_.row_height);
  if (row >= delegate_.row_count()) return std::nullopt;
  return row;
}

// Lays the row out again as paint_row() does and finds the cell under the pointer. A position in a
// gap or in the padding matches no cell and gives nothing.
std::optional<QString> Table::cut_text_at(QPointF pos) {
  const auto row = row_at(pos);
  if (!row) return std::nullopt;
  const auto columns = delegate_.columns();
  const float w = row_width();
  // Spans are in row coordinates, so the sideways scroll is added. row_at() had to come first, as
  // it checks the unshifted position against the viewport.
  pos.rx() += scroll_x_;
  const auto cells = delegate_.render_cells(*row, false);
  const std::size_t count = std::min(cells.size(), columns.size());
  const auto spans = cell_spans(delegate_.widths(), columns.size(), w, style_);
  const std::vector<Span> own = own_spans(count, spans.size(), w);
  const std::vector<Span>& at = own.empty() ? spans : own;
  for (std::size_t j = 0; j < count; ++j) {
    if (pos.x() < at[j].x || pos.x() >= at[j].x + at[j].width) continue;
    const CellContent& c = cells[j];
    if (!c.elide || c.text.isEmpty()) return std::nullopt;
    const QRectF box(at[j].x, 0, at[j].width, style_.row_height);
    const QRectF text_box =
        place_cell(c, box, align_for(columns[j].kind), style_.cell_gap).text_box;
    // The text is really measured here, unlike in cut_text(), so a text that fits after all gets
    // no tooltip.
    if (QFontMetricsF(cell_font(c).font).horizontalAdvance(c.text) <= text_box.width()) {
      return std::nullopt;
    }
    return c.text;
  }
  return std::nullopt;
}

// The row ends where the vertical scrollbar's track begins, so its width changes when that bar
// comes or goes.
float Table::row_width() const {
  const auto& scroll = *delegate_.table_state().scroll;
  const float track = scrollbar::needed(scroll) ? style::kScrollbar.track_width : 0.0f;
  return std::max(0.0f, float(viewport()->width()) - track);
}

// A last cell ending at 580 with 8 px of padding after it, in a row 500 px wide, overflows by 88.
// The result is 0 while the cells fit.
float Table::overflow() const {
  const auto spans =
      cell_spans(delegate_.widths(), delegate_.columns().size(), row_width(), style_);
  if (spans.empty()) return 0;
  const float end = spans.back().x + spans.back().width + style_.padding_right;
  return std::max(0.0f, end - row_width());
}

void Table::set_scroll_x(float px) {
  const float x = std::clamp(px, 0.0f, overflow());
  // Stopping when nothing changed spares the repaints and lets wheelEvent() tell that the row is
  // at its end.
  if (x == scroll_x_) return;
  scroll_x_ = x;
  side_->sync();
  viewport()->update();
  header_->update();
}

QRectF Table::body_rect() const {
  return QRectF(viewport()->geometry());
}

QRectF Table::row_rect(std::size_t row) const {
  const auto& scroll = *delegate_.table_state().scroll;
  if (row >= delegate_.row_count()) return {};
  const double y = double(row) * style_.row_height + scroll.offset().y();
  const QRectF r(0, y, viewport()->width(), style_.row_height);
  const QRectF visible = r.intersected(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
  // A row out of view gives an empty rect, while one partly in view gives its full rect, not the
  // visible part.
  if (visible.isEmpty()) return {};
  return r.translated(viewport()->geometry().topLeft());
}

QRectF Table::header_cell_rect(std::size_t column) const {
  return header_->cell_rect(column).translated(header_->geometry().topLeft());
}

QRectF Table::resize_handle_rect(std::size_t column) const {
  return header_->handle_rect(column).translated(header_->geometry().topLeft());
}

void Table::paintEvent(QPaintEvent*) {
  sync();
  QPainter p(viewport());
  // A fresh painter has its own font and pen.
  painter_font_ = nullptr;
  painter_pen_.reset();
  const float w = row_width();
  // A narrower body or wider columns than before: keep the scroll within the row.
  scroll_x_ = std::clamp(scroll_x_, 0.0f, overflow());
  // The thumb is worked out from the scroll position, so the bar follows after the clamp.
  side_->sync();
  // Filled before the painter is shifted, so the background covers the whole viewport at any
  // sideways scroll.
  p.fillRect(viewport()->rect(), style_.background);
  p.translate(-scroll_x_, 0);
  const float offset = float(delegate_.table_state().scroll->offset().y());
  const auto [first, end] = rows_in_view();
  painted_ = {first, end};
  // What every row shares is read once per paint.
  const auto columns = delegate_.columns();
  const auto spans = cell_spans(delegate_.widths(), columns.size(), w, style_);
  // Single selection asks for the selected row once per paint, not once per row.
  const bool multiple = delegate_.multiple_selection();
  // A multiple selection leaves this empty and asks the delegate about each painted row instead.
  const auto selected = multiple ? std::nullopt : delegate_.selected_row();
  for (std::size_t row = first; row < end; ++row) {
    const bool sel = multiple ? delegate_.row_selected(row) : (selected && *selected == row);
    paint_row(p, row, sel, float(row) * style_.row_height + offset, w, multiple, columns, spans);
  }
  warm_later(first, end);
}

// With 20 px rows, a 100 px viewport and an offset of -50, first is 2 and the count is 5 + 1,
// giving rows 2 to 7. The extra row fills the bottom when the top one is partly scrolled away.
std::pair<std::size_t, std::size_t> Table::rows_in_view() const {
  const std::size_t n = delegate_.row_count();
  const float h = float(viewport()->height());
  const float offset = float(delegate_.table_state().scroll->offset().y());
  std::size_t first = std::size_t(std::max(0.0f, std::floor(-offset / style_.row_height)));
  // Keeps first at or below the row count when the list has shrunk, so the range never runs
  // backwards.
  first = std::min(first, n);
  const std::size_t visible = h > 0 ? std::size_t(std::ceil(h / style_.row_height)) + 1 : 0;
  return {first, std::min(n, first + visible)};
}

void Table::warm_later(std::size_t first, std::size_t end) {
  // A repaint of the same rows, such as one for hovering, does not start the warming over.
  if (end <= first || warm_around_ == std::pair(first, end)) return;
  warm_around_ = {first, end};
  warm_step_ = 0;
  warm_timer_.start();
}

void Table::warm_slice() {
  if (!isVisible()) return;
  QElapsedTimer clock;
  clock.start();
  const auto [first, end] = warm_around_;
  const std::size_t page = end - first;
  const std::size_t n = delegate_.row_count();
  const auto columns = delegate_.columns();
  const float w = row_width();
  const auto spans = cell_spans(delegate_.widths(), columns.size(), w, style_);
  while (warm_step_ < 2 * page) {
    const std::size_t step = warm_step_++;
    // The page below first, nearest rows first; then the page above, nearest first.
    const std::size_t back = step - page + 1;
    // With rows 40 to 49 in view, steps 0 to 9 take rows 50 to 59 and steps 10 to 19 take rows 39
    // down to 30. Above row 0 the result is n, which the next line skips. During the first page,
    // back has wrapped and is not read.
    const std::size_t row = step < page ? end + step : (back <= first ? first - back : n);
    if (row < n) warm_row(row, columns, spans, w);
    // The clock is read after the row, so a slice gets through at least one step, and a slow row
    // can run past the limit.
    if (clock.nsecsElapsed() >= kWarmSliceNs) break;
  }
  if (warm_step_ < 2 * page) warm_timer_.start();
}

// Prepares a row's texts with the widths, fonts and cutting that paint_row() will use. The two
// must agree, or the prepared text would not be the one drawn.
void Table::warm_row(std::size_t row, std::span<const Column> columns,
                     const std::vector<Span>& spans, float width) {
  const auto cells = delegate_.render_cells(row, false);
  const std::size_t count = std::min(cells.size(), columns.size());
  const std::vector<Span> own = own_spans(count, spans.size(), width);
  const std::vector<Span>& at = own.empty() ? spans : own;
  for (std::size_t j = 0; j < count; ++j) {
    const CellContent& c = cells[j];
    if (c.text.isEmpty() || at[j].width <= 0) continue;
    const CellFont& font = cell_font(c);
    // The drawn form of a font is recorded when a cell first paints with it; until then there is
    // nothing to prepare with.
    if (!font.drawn) continue;
    const QRectF box(at[j].x, 0, at[j].width, style_.row_height);
    const QRectF text_box =
        place_cell(c, box, align_for(columns[j].kind), style_.cell_gap).text_box;
    text_cache_.prepare(*font.drawn, text_box.width(), c.text, cut_text(c, text_box));
  }
}

std::vector<Span> Table::own_spans(std::size_t count, std::size_t shared, float width) const {
  // A row of fewer cells lays them out alone; empty when the shared spans serve.
  if (count == 0 || count >= shared) return {};
  // The cells take the first count widths, and the cells past them leave no room reserved.
  return cell_spans(delegate_.widths(), count, width, style_);
}

// Finds or makes the font for a cell. The returned reference and painter_font_ point into fonts_,
// so its entries must stay where they are while it grows.
Table::CellFont& Table::cell_font(const CellContent& c) {
  // Sizes are matched in whole pixels, so 12.4 and 12 share an entry. Qt takes no pixel size below
  // 1.
  const int px = std::max(1, int(std::lround(c.font_px)));
  for (auto& f : fonts_) {
    if (f.mono == c.mono && f.px == px && f.weight == c.weight) return f;
  }
  QFont font(c.mono ? style::palette::kMono : style::palette::kSans);
  font.setPixelSize(px);
  if (c.weight != 400) font.setWeight(QFont::Weight(c.weight));
  fonts_.push_back({c.mono, px, c.weight, std::move(font), std::nullopt});
  return fonts_.back();
}

void Table::paint_row(QPainter& p, std::size_t row, bool sel, float y, float width, bool multiple,
                      std::span<const Column> columns, const std::vector<Span>& spans) {
  // The fills span the body, under the scrollbar too, wherever the row is scrolled to.
  const QRectF rect(scroll_x_, y, float(viewport()->width()), style_.row_height);
  const bool hovered = hover_row_ && *hover_row_ == row;
  if (hovered) {
    p.fillRect(rect, sel ? style_.selected_hover : style_.hover);
  } else if (sel) {
    p.fillRect(rect, style_.selected);
  }
  if (multiple && delegate_.row_focused(row)) {
    // Starting at scroll_x_ cancels the painter's shift and keeps the bar at the body's left edge.
    p.fillRect(QRectF(scroll_x_, y, style_.focus_bar_width, style_.row_height), style_.focus_bar);
  }
  const auto cells = delegate_.render_cells(row, sel);
  const std::size_t count = std::min(cells.size(), columns.size());
  const std::vector<Span> own = own_spans(count, spans.size(), width);
  const std::vector<Span>& at = own.empty() ? spans : own;
  // Each cell replaces the clip of the one before; fonts and pens are set only when they
  // change. The row ends unclipped, as it began.
  bool clipped = false;
  for (std::size_t j = 0; j < count; ++j) {
    const CellContent& c = cells[j];
    const QRectF box(at[j].x, y, at[j].width, style_.row_height);
    // Only the part of the cell left of the scrollbar's track is drawn.
    const QRectF shown = box.intersected(QRectF(scroll_x_, y, width, style_.row_height));
    // Cells scrolled out of the row's visible part, or wholly under the track, are passed over.
    if (shown.width() <= 0) continue;
    if (c.icon.isNull() && c.text.isEmpty()) continue;
    p.setClipRect(shown);
    clipped = true;
    const CellPlace place = place_cell(c, box, align_for(columns[j].kind), style_.cell_gap);
    if (!c.icon.isNull()) {
      const QSizeF size = c.icon.deviceIndependentSize();
      p.drawPixmap(QPointF(place.icon_x, box.center().y() - size.height() / 2), c.icon);
    }
    if (!c.text.isEmpty()) {
      CellFont& font = cell_font(c);
      if (&font.font != painter_font_) {
        p.setFont(font.font);
        painter_font_ = &font.font;
        // Read back from the painter once per font, as the form in which warm_row() later prepares
        // texts.
        if (!font.drawn) font.drawn = p.font();
      }
      if (painter_pen_ != c.colour) {
        p.setPen(c.colour);
        painter_pen_ = c.colour;
      }
      text_cache_.draw(p, place.text_box, align_for(columns[j].kind), c.text,
                       cut_text(c, place.text_box));
    }
  }
  if (clipped) p.setClipping(false);
}

// Handles single and double presses alike. A press below the last row changes neither the focus
// nor the selection.
void Table::row_press(QMouseEvent* e, bool double_click) {
  const auto row = row_at(e->position());
  if (!row) return;
  setFocus(Qt::MouseFocusReason);
  const auto before = delegate_.selected_row();
  if (e->button() == Qt::LeftButton) {
    const auto mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool secondary = mods & Qt::ControlModifier;
    if (shift && secondary) {
      delegate_.extend_selection(*row, ExtendMode::AddRange);
    } else if (secondary) {
      delegate_.extend_selection(*row, ExtendMode::Toggle);
    } else if (shift) {
      delegate_.extend_selection(*row, ExtendMode::Range);
    } else {
      delegate_.select_row(*row);
      // Qt sends a double click in place of the second press, so the row is selected again and
      // then activated. With a modifier held, the second press just repeats the extension.
      if (double_click) delegate_.activate();
    }
    refresh();
    // Modifiers do not extend a single selection, so the change is reported as a replacement
    // there.
    const bool plain = !(shift || secondary) || !delegate_.multiple_selection();
    announce(before, plain ? SelectionChange::Replaced : SelectionChange::Extended);
  } else if (e->button() == Qt::RightButton) {
    // A right press inside the selection keeps it and moves just the focus, so the menu can act on
    // all the selected rows. Outside it, the pressed row is selected first.
    const bool kept = delegate_.row_selected(*row);
    if (kept) {
      delegate_.focus_row(*row);
    } else {
      delegate_.select_row(*row);
    }
    refresh();
    announce(before, kept ? SelectionChange::Kept : SelectionChange::Replaced);
    const QPointF at =
        window() ? QPointF(viewport()->mapTo(window(), e->position().toPoint())) : e->position();
    delegate_.row_context_menu(at);
    refresh();
  }
}

void Table::mousePressEvent(QMouseEvent* e) {
  row_press(e, false);
  e->accept();
}

void Table::mouseDoubleClickEvent(QMouseEvent* e) {
  row_press(e, true);
  e->accept();
}

void Table::mouseMoveEvent(QMouseEvent* e) {
  pointer_ = e->position();
  const auto row = row_at(e->position());
  // Moves within one row ask for no repaint.
  if (row != hover_row_) {
    hover_row_ = row;
    viewport()->update();
  }
}

void Table::wheelEvent(QWheelEvent* e) {
  auto& scroll = *delegate_.table_state().scroll;
  float dy = float(e->pixelDelta().y());
  // Devices without pixel deltas report 120 units per notch, so one notch gives 66 px and half a
  // notch 33.
  if (dy == 0) dy = float(e->angleDelta().y()) / 120.0f * kWheelStep;
  float dx = float(e->pixelDelta().x());
  if (dx == 0) dx = float(e->angleDelta().x()) / 120.0f * kWheelStep;
  // Shift turns a plain wheel sideways, for a row wider than the body.
  if (kit::scrollbar::turned_sideways(*e)) std::swap(dx, dy);
  // Each axis at its end in the wheel's direction moves nothing; when neither moves, the turn
  // goes on to what lies behind the table.
  sync();
  // Kept to see whether the clamped scroll really moved; the layout just done makes both ends
  // current.
  const float x = scroll_x_;
  // A positive delta moves the content right, which lowers the scroll position.
  if (dx != 0) set_scroll_x(scroll_x_ - dx);
  const bool moved_y = scroll.scroll_by(dy);
  if (scroll_x_ == x && !moved_y) {
    e->ignore();
    return;
  }
  refresh();
  e->accept();
}

}  // namespace kit::table

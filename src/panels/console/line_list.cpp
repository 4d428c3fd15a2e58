/*
 * Shows the rows of a LineSource in a scrolling, selectable list, asking for lines by index and
 * keeping no copy of them. The scroll offset lives in a handle shared with the scrollbar and is
 * zero or negative, so the code negates it to get pixels from the top. Anything that can move rows
 * ends in refresh(), which lays out through sync() and then repaints; selection changes leave the
 * layout alone and only repaint. The selection is a pair of line ids, not indices, so it stays on
 * its lines when older ones drop off the front.
 */
#include "panels/console/line_list.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/focus_ring.h"
#include "kit/scrollbar/scroll_handle.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/scrollbar/wheel.h"
#include "ui/action.h"
#include "ui/key_context.h"

namespace panels::console {

void paint_line_text(QPainter& painter, const QRectF& content, const QString& text, QColor color) {
  painter.setPen(color);
  painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Source and style are held by reference, so both must outlive the list.
LineList::LineList(const QString& id, const LineSource& source, QWidget* parent,
                   const LineListStyle& style)
    : QAbstractScrollArea(parent),
      source_(source),
      s_(style),
      id_(id),
      scroll_(std::make_shared<kit::scrollbar::ScrollHandle>()),
      grab_(std::make_shared<float>(0)) {
  setObjectName(id);
  viewport()->setObjectName(id + QStringLiteral("-rows"));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setFocusProxy(this);
  // Qt no longer clears the viewport before a paint, so paintEvent has to fill the whole
  // background itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  ui::set_key_context(this, QStringLiteral("LineList"));
  setFont(s_.font.qfont());

  scrollbar_ =
      new kit::scrollbar::Scrollbar(id + QStringLiteral("-scrollbar"), scroll_, grab_, 0, this);
  connect(scrollbar_, &kit::scrollbar::Scrollbar::scrolled, this, &LineList::refresh);
  jump_ = new kit::button::Button(id + QStringLiteral("-jump"), this);
  jump_->style(kit::button::ButtonStyle::Secondary).height(s_.jump_height).on_click([this] {
    jump_to_end();
  });
  jump_->hide();
  // Last, so it lies over the rows; the scrollbar's track and the jump button leave its
  // edges showing.
  new kit::FocusRing(this, id + QStringLiteral("-focus-ring"), s_.focus_ring_width, s_.focus_ring);

  ui::on_action<keys::JumpToEnd>(this, [this] { jump_to_end(); });
  ui::on_action<keys::CopyLines>(this, [this] { copy_selection(); });
  ui::on_action<keys::SelectAllLines>(this, [this] { select_all(); });
}

LineList::~LineList() = default;

float LineList::scrolled() const {
  return -float(scroll_->offset().y());
}

void LineList::set_scrolled(float px) {
  scroll_->set_offset(QPointF(0, -std::max(0.0f, px)));
  refresh();
}

// With a range of 1000 px and a tolerance of 2, 998 counts as the end and 997 does not.
bool LineList::shows_end() const {
  const float range = scroll_->max_offset();
  return range <= 1.0f || scrolled() >= range - s_.end_tolerance;
}

// Call it after the store has changed: the line count read here must already include the added
// lines and exclude the dropped ones.
void LineList::on_added(std::size_t added, std::size_t dropped) {
  // The end test uses the last layout: from before the new lines, or, when the view laid
  // the list out again first, one that already kept the end in view.
  const std::size_t n = source_.line_count();
  if (follow_ && shows_end()) {
    unseen_ = 0;
    if (n > 0) scroll_->request_scroll(n - 1);
    refresh();
    return;
  }
  unseen_ += added;
  if (dropped > 0) {
    // Moves the view up by the height that vanished above it: at 500 px with 3 lines of 18 px
    // dropped it goes to 446, where the same lines now lie. If the lines on screen were themselves
    // dropped, it stops at 0, the oldest line left.
    set_scrolled(std::max(0.0f, scrolled() - float(double(dropped) * s_.row_height)));
    return;
  }
  refresh();
}

void LineList::jump_to_end() {
  unseen_ = 0;
  const std::size_t n = source_.line_count();
  if (n > 0) scroll_->request_scroll(n - 1);
  refresh();
}

// Turning it on jumps at once, because on_added follows only while the end is already in view.
// Turning it off leaves the position and the unseen count alone.
void LineList::set_follow(bool on) {
  follow_ = on;
  if (on) jump_to_end();
}

// Fixes the range to the ids present now; lines that arrive later have higher ids and stay
// unselected.
void LineList::select_all() {
  const std::size_t n = source_.line_count();
  if (n == 0) return;
  anchor_ = source_.line_id(0);
  head_ = source_.line_id(n - 1);
  viewport()->update();
}

void LineList::clear_selection() {
  anchor_.reset();
  head_.reset();
  viewport()->update();
}

// The source must already present the new lines, since the jump at the end reads their count. The
// old ids have to go because they are compared only as numbers and could match lines of the new
// set.
void LineList::reset() {
  anchor_.reset();
  head_.reset();
  dragging_ = false;
  unseen_ = 0;
  jump_to_end();
}

// Both ends are included, in either order: dragging upwards leaves the head with a lower id than
// the anchor.
bool LineList::is_selected(std::uint64_t id) const {
  if (!anchor_ || !head_) return false;
  return id >= std::min(*anchor_, *head_) && id <= std::max(*anchor_, *head_);
}

// Walks the source from oldest to newest, so the text keeps that order whichever way the drag
// went, and selected lines that have been dropped are left out.
QString LineList::selected_text() const {
  if (!has_selection()) return {};
  QStringList texts;
  const std::size_t n = source_.line_count();
  for (std::size_t i = 0; i < n; ++i) {
    if (is_selected(source_.line_id(i))) texts.push_back(source_.line_text(i));
  }
  return texts.join(QLatin1Char('\n'));
}

void LineList::copy_selection() {
  if (!has_selection()) return;
  const std::size_t n = source_.line_count();
  bool any = false;
  for (std::size_t i = 0; i < n && !any; ++i) any = is_selected(source_.line_id(i));
  // Selected lines that are all gone leave the clipboard as it was.
  if (!any) return;
  QGuiApplication::clipboard()->setText(selected_text());
}

void LineList::sync() {
  const std::size_t n = source_.line_count();
  // Read before the new layout: the store may have grown, or the list shrunk, since the last
  // one, and an end that was in view stays in view.
  const bool at_end = shows_end();
  const double old_height = scroll_->bounds().height();
  const QPoint origin = window() ? viewport()->mapTo(window(), QPoint(0, 0)) : QPoint();
  scroll_->layout(QRectF(origin, QSizeF(viewport()->size())), float(double(n) * s_.row_height),
                  s_.row_height);
  const bool resized = scroll_->bounds().height() != old_height;
  // Must come after layout(), so that the maximum is the new one. With follow off, new lines alone
  // leave the view where it is, but a change of height still keeps a visible end in view.
  if (at_end && (follow_ || resized)) scroll_->set_offset(QPointF(0, -scroll_->max_offset()));
  scrollbar_->sync();
  // Back at the end (by any means): nothing is unseen any more.
  if (shows_end()) unseen_ = 0;
  jump_->setVisible(unseen_ > 0);
  if (unseen_ > 0) {
    jump_->label(QStringLiteral("%1 new \u2193").arg(unseen_));
    jump_->tooltip(QStringLiteral("Paused, %1 new lines. Jump to the newest").arg(unseen_));
    place_jump();
    jump_->raise();
  }
}

// The width is read again each time because the label grows with the count; the right edge stays
// put. In a list 500 px wide, an 80 px button starts at 500 - 12 - 80 = 408.
void LineList::place_jump() {
  const QSize hint = jump_->sizeHint();
  jump_->setGeometry(int(width() - s_.jump_right - hint.width()),
                     int(height() - s_.jump_bottom - hint.height()), hint.width(), hint.height());
}

void LineList::set_label(const QString& label) {
  if (label == accessibleName()) return;
  setAccessibleName(label);
}

void LineList::refresh() {
  sync();
  viewport()->update();
}

void LineList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  refresh();
}

void LineList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  refresh();
}

QRectF LineList::row_rect(std::size_t index) const {
  const float top = float(double(index) * s_.row_height) + float(scroll_->offset().y());
  return QRectF(0, top, viewport()->width(), s_.row_height);
}

// The reverse of row_rect: y 30 with 40 px scrolled is 70 px into the content, and 70 / 18 gives
// row 3. Above the first row or below the last there is no row. The negative case is ruled out
// before the cast to an unsigned type.
std::optional<std::size_t> LineList::row_at(float y) const {
  const double content = double(y) + scrolled();
  if (content < 0) return std::nullopt;
  const auto row = static_cast<std::size_t>(content / s_.row_height);
  if (row >= source_.line_count()) return std::nullopt;
  return row;
}

void LineList::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), s_.background);
  const std::size_t n = source_.line_count();
  if (n == 0) return;
  const float offset = scrolled();
  const auto first = static_cast<std::size_t>(std::max(0.0f, offset) / s_.row_height);
  // One spare row guards the lower edge. Scrolled 40 px in a 100 px viewport, first is 2 and last
  // is ceil(140 / 18) + 1 = 9, so rows 2 to 8 are painted, or fewer if the lines run out.
  const auto last = std::min<std::size_t>(
      n, static_cast<std::size_t>(std::ceil((offset + viewport()->height()) / s_.row_height)) + 1);
  painter.setFont(font());
  for (std::size_t i = first; i < last; ++i) {
    const QRectF row = row_rect(i);
    if (is_selected(source_.line_id(i))) painter.fillRect(row, s_.selected);
    const QRectF content = row.adjusted(s_.inset, 0, -s_.inset, 0);
    // Without the restore, this row's clip would cut off the next row's selection fill.
    painter.save();
    painter.setClipRect(content);
    source_.paint_line(painter, i, content);
    painter.restore();
  }
}

void LineList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const auto row = row_at(float(event->position().y()));
  if (!row) return;
  const std::uint64_t id = source_.line_id(*row);
  // Shift keeps the anchor and moves only the head: with the anchor at 10, a shift-click on 14
  // selects 10 to 14, and another on 7 then selects 7 to 10.
  if (!(event->modifiers() & Qt::ShiftModifier) || !anchor_) anchor_ = id;
  head_ = id;
  dragging_ = true;
  viewport()->update();
}

void LineList::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  // A drag beyond the viewport selects up to the row at its edge; the list does not scroll along.
  // The inner max keeps the upper bound from falling below the lower one at zero height, which
  // std::clamp does not allow.
  const float y = std::clamp(float(event->position().y()), 0.0f,
                             std::max(0.0f, float(viewport()->height()) - 1));
  const auto row = row_at(y);
  if (!row) return;
  const std::uint64_t id = source_.line_id(*row);
  if (head_ != id) {
    head_ = id;
    viewport()->update();
  }
}

void LineList::mouseReleaseEvent(QMouseEvent* event) {
  // A drag ends wherever the button comes up (the press grabbed the mouse).
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void LineList::wheelEvent(QWheelEvent* event) {
  // Lines do not move sideways.
  if (kit::scrollbar::turned_sideways(*event)) {
    event->ignore();
    return;
  }
  float dy = float(event->pixelDelta().y());
  // Devices without pixel deltas report 120 units per notch, so -120 becomes -54 px, three rows
  // down.
  if (dy == 0) dy = float(event->angleDelta().y()) / 120.0f * s_.wheel_step;
  // At its end in the wheel's direction the list lets the turn go on, so the panel around it
  // scrolls instead.
  if (!scroll_->scroll_by(dy)) {
    event->ignore();
    return;
  }
  refresh();
  event->accept();
}

}  // namespace panels::console

/*
 * Turns a list's scroll state into a draggable thumb, and pointer positions back into offsets. The
 * free functions do the arithmetic, and the widget uses them for painting, hit testing and
 * dragging alike, so the drawn thumb and the grabbed one agree. A press stores the grab distance,
 * moves pass it to scroll_to, and scrolled() tells the list to repaint; sync then places the track
 * and repaints it if the thumb moved.
 */
#include "kit/scrollbar/scrollbar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kit::scrollbar {

// The thumb takes the visible share of the content. With h 400, m 1200 and a smaller min_thumb,
// the length is 400 * 400 / 1600 = 100 and the travel 300; y -600 is half of m, so top is 150.
Thumb thumb(float h, float m, float y, const style::ScrollbarStyle& style) {
  const float mm = std::max(m, 0.0f);
  Thumb t;
  // The argument order matters: with h and m both 0 the quotient is NaN, std::max then keeps
  // min_thumb, and the outer min brings the length to 0.
  t.length = std::min(h, std::max(style.min_thumb, h * h / (h + mm)));
  if (!std::isfinite(t.length)) t.length = std::max(h, 0.0f);
  t.travel = h - t.length;
  // An offset can lie outside the content until the next layout; clamping keeps the thumb on its
  // track meanwhile.
  const float f = mm > 0 ? std::clamp(-y / mm, 0.0f, 1.0f) : 0.0f;
  t.top = t.travel * (std::isfinite(f) ? f : 0.0f);
  return t;
}

bool needed(const ScrollHandle& handle, const style::ScrollbarStyle& style) {
  return handle.bounds().height() > 0 && std::max(handle.max_offset(), 0.0f) > style.overflow_slack;
}

void scroll_to(ScrollHandle& handle, float pointer_y, float grab,
               const style::ScrollbarStyle& style) {
  const float h = float(handle.bounds().height());
  const float m = std::max(handle.max_offset(), 0.0f);
  const Thumb t = thumb(h, m, float(handle.offset().y()), style);
  // The thumb fills the track when nothing is hidden or the viewport is no taller than min_thumb.
  // Going to the top avoids a division by zero.
  if (t.travel <= 0) {
    handle.set_offset(QPointF(0, 0));
    return;
  }
  // The inverse of thumb(): with travel 300, m 1200, pointer 200 and grab 50, the fraction is 0.5
  // and the offset -600.
  float fraction = (pointer_y - grab) / t.travel;
  fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  handle.set_offset(QPointF(0, -(m * fraction)));
}

Scrollbar::Scrollbar(const QString& id, std::shared_ptr<ScrollHandle> handle,
                     std::shared_ptr<float> grab, float top, QWidget* list,
                     const style::ScrollbarStyle& style)
    : QWidget(list), style_(style), handle_(std::move(handle)), grab_(std::move(grab)), top_(top) {
  setObjectName(id);
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

// Neither moves nor repaints the track; the new handle shows at the next sync.
void Scrollbar::set_handle(std::shared_ptr<ScrollHandle> handle, std::shared_ptr<float> grab) {
  handle_ = std::move(handle);
  grab_ = std::move(grab);
}

void Scrollbar::sync() {
  auto* list = parentWidget();
  const bool show = list && handle_ && needed(*handle_, style_);
  if (show) {
    const int w = int(style_.track_width);
    const int top = int(top_);
    // Moving, showing or raising repaints by itself; each is a no-op when nothing changed.
    setGeometry(list->width() - w, top, w, std::max(0, list->height() - top));
    raise();
  }
  setVisible(show);
  // The list calls this from its paint: repainting the track unasked would paint the list
  // beneath it again, and so on without end.
  const QRectF thumb = show ? thumb_rect() : QRectF();
  if (thumb != painted_thumb_) {
    painted_thumb_ = thumb;
    update();
  }
}

QRectF Scrollbar::thumb_rect() const {
  if (!handle_) return {};
  const float h = float(handle_->bounds().height());
  const Thumb t = thumb(h, handle_->max_offset(), float(handle_->offset().y()), style_);
  const float right = hovered_ ? style_.thumb_hover_right : style_.thumb_right;
  const float w = hovered_ ? style_.thumb_hover_width : style_.thumb_width;
  return QRectF(width() - right - w, t.top, w, t.length);
}

void Scrollbar::paintEvent(QPaintEvent*) {
  // Hover changes repaint without sync, so the thumb is recorded here too, for sync to compare
  // with what is on screen.
  painted_thumb_ = thumb_rect();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(thumb_rect(), style_.thumb_radius, style_.thumb_radius);
  p.fillPath(path, hovered_ ? style_.thumb_hover : style_.thumb);
}

// Works in window coordinates because bounds() does. Callers check handle_ first.
float Scrollbar::pointer_y(const QPointF& global) const {
  const float window_y = float(window()->mapFromGlobal(global).y());
  return window_y - float(handle_->bounds().top());
}

void Scrollbar::mousePressEvent(QMouseEvent* e) {
  e->accept();  // the row beneath is not selected
  if (e->button() != Qt::LeftButton || !handle_) return;
  pressed_ = true;
  dragging_ = false;
  press_pos_ = e->position();
  const float p = pointer_y(e->globalPosition());
  const Thumb t = thumb(float(handle_->bounds().height()), handle_->max_offset(),
                        float(handle_->offset().y()), style_);
  // For a thumb from 150 to 250, a press at 180 stores grab 30 and moves nothing; one at 300
  // centres the thumb there, with grab 50.
  if (t.top <= p && p <= t.top + t.length) {
    if (grab_) *grab_ = p - t.top;
  } else {
    if (grab_) *grab_ = t.length / 2;
    scroll_to(*handle_, p, t.length / 2, style_);
    Q_EMIT scrolled();
  }
  update();
}

void Scrollbar::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (!pressed_ || !handle_) return;
  if (!dragging_ &&
      (e->position() - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  dragging_ = true;
  scroll_to(*handle_, pointer_y(e->globalPosition()), grab_ ? *grab_ : 0.0f, style_);
  Q_EMIT scrolled();
  update();
}

void Scrollbar::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton) pressed_ = dragging_ = false;
}

void Scrollbar::wheelEvent(QWheelEvent* e) {
  e->accept();  // the track blocks the wheel from the list beneath
}

void Scrollbar::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void Scrollbar::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace kit::scrollbar

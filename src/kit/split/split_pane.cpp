/*
 * Divides a widget between two panes and a draggable divider, and turns drags, arrow keys and
 * double clicks into proposed ratios. The divider does not move itself: drag_to and emit_ratio
 * hand the value to the owner's callback, and the layout follows once set_ratio is called.
 * relayout does the pixel geometry after a change of ratio, minimums, child or size. Each child
 * fills a container widget of its own, so a child can be swapped without touching the split.
 */
#include "kit/split/split_pane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/focus.h"

namespace kit::split {

namespace {

// The divider as assistive technology sees it: a splitter with the ratio as its value.
class HandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit HandleAccessible(SplitHandle* handle)
      : QAccessibleWidget(handle, QAccessible::Splitter) {}

  // The class has two bases, so the cast must yield the address of the value interface part.
  // Without this override Qt would not find the value.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return static_cast<SplitHandle*>(widget())->value(); }
  // Assistive technology can read the ratio but not change it here.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 2; }
};

// Qt passes the class name from the meta-object, so the string must follow any renaming of the
// class or its namespace. Null leaves other objects to other factories.
QAccessibleInterface* handle_factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("kit::split::SplitHandle") && object && object->isWidgetType()) {
    return new HandleAccessible(static_cast<SplitHandle*>(object));
  }
  return nullptr;
}

}  // namespace

// Any axis value other than kHorizontal counts as vertical. The starting ratio also serves as the
// default until default_ratio replaces it.
SplitPane::SplitPane(const QString& id, std::uint8_t axis, float ratio, QWidget* parent,
                     const style::SplitStyle& style)
    : QWidget(parent),
      style_(style),
      axis_(axis == kHorizontal ? kHorizontal : kVertical),
      ratio_(ratio),
      default_ratio_(ratio),
      min_first_(style.default_min),
      min_second_(style.default_min) {
  // A static initialiser runs once per process, so further panes do not install the factory again.
  static const bool factory = (QAccessible::installFactory(handle_factory), true);
  (void)factory;
  setObjectName(id);
  first_pane_ = new QWidget(this);
  second_pane_ = new QWidget(this);
  handle_ = new SplitHandle(*this, style_);
  handle_->setObjectName(id + QStringLiteral("-handle"));
  // Must come last: it places both containers and the handle.
  relayout();
}

SplitPane& SplitPane::default_ratio(float ratio) {
  default_ratio_ = ratio;
  return *this;
}

SplitPane& SplitPane::min_sizes(float min_first, float min_second) {
  min_first_ = min_first;
  min_second_ = min_second;
  relayout();
  return *this;
}

// The pane owns its child: the former one is deleted, and null leaves the pane empty.
SplitPane& SplitPane::first(QWidget* child) {
  delete first_;
  first_ = child;
  if (child) {
    child->setParent(first_pane_);
    // setParent hides a widget, so it has to be shown again.
    child->show();
  }
  order_tab_stops();
  relayout();
  return *this;
}

SplitPane& SplitPane::second(QWidget* child) {
  delete second_;
  second_ = child;
  if (child) {
    child->setParent(second_pane_);
    child->show();
  }
  order_tab_stops();
  relayout();
  return *this;
}

// A reparented child joins the end of the focus chain; Tab should meet the first pane's
// stops, then the divider, then the second pane's.
void SplitPane::order_tab_stops() {
  QWidget* last_first = nullptr;
  // The focus chain is a ring, so the walk ends on coming back to this widget. The last match is
  // the first pane's final stop, and the divider goes right after it.
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
    if (w->focusPolicy() != Qt::NoFocus && first_pane_->isAncestorOf(w)) last_first = w;
  }
  if (last_first) {
    QWidget::setTabOrder(last_first, handle_);
  } else {
    // With no stop in the first pane, the second pane's first stop is put directly after the
    // divider instead.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
      if (w->focusPolicy() != Qt::NoFocus && second_pane_->isAncestorOf(w)) {
        QWidget::setTabOrder(handle_, w);
        break;
      }
    }
  }
}

SplitPane& SplitPane::on_resize(OnResize callback) {
  // Shared ownership lets emit_ratio keep the running callback alive with a cheap copy. An empty
  // function is stored as null, which turns emit_ratio into a no-op.
  on_resize_ = callback ? std::make_shared<OnResize>(std::move(callback)) : nullptr;
  return *this;
}

// Does not call the callback, so the owner may call this from inside it. The ratio is stored
// unclamped: a pane squeezed by the minimums regains its share when the split grows.
void SplitPane::set_ratio(float ratio) {
  ratio_ = ratio;
  relayout();
  handle_->update();
}

float SplitPane::length() const {
  return float(axis_ == kHorizontal ? width() : height());
}

QRect SplitPane::first_rect() const {
  return first_pane_->geometry();
}

QRect SplitPane::second_rect() const {
  return second_pane_->geometry();
}

void SplitPane::relayout() {
  const float len = length();
  // A NaN would pass through std::max and leave the result of lround unspecified, so the default
  // stands in for it.
  const float r = std::isfinite(ratio_) ? ratio_ : default_ratio_;
  int first = int(std::lround(std::max(r * len, min_first_)));
  const int div = int(style_.divider);
  const int second = int(std::lround(std::max(len - float(first) - float(div), min_second_)));
  // The ratio counts the divider in; where the second pane is at its minimum the first gives
  // way (down to its own minimum), so the second stays inside the split.
  const int over = first + div + second - int(std::lround(len));
  // With length 500, ratio 0.8, divider 5 and minimums of 150, first starts at 400 and second at
  // 150, which is 55 too much, so first becomes 345. At length 250 both stay at 150 and the second
  // pane runs past the end, where the split clips it.
  if (over > 0) first = std::max(int(std::lround(min_first_)), first - over);
  if (axis_ == kHorizontal) {
    first_pane_->setGeometry(0, 0, first, height());
    handle_->setGeometry(first, 0, div, height());
    second_pane_->setGeometry(first + div, 0, second, height());
  } else {
    first_pane_->setGeometry(0, 0, width(), first);
    handle_->setGeometry(0, first, width(), div);
    second_pane_->setGeometry(0, first + div, width(), second);
  }
  // The children are in no layout, so they are sized by hand to fill their containers.
  if (first_) first_->setGeometry(first_pane_->rect());
  if (second_) second_->setGeometry(second_pane_->rect());
  handle_->raise();
}

void SplitPane::resizeEvent(QResizeEvent*) {
  relayout();
}

float SplitPane::drag_ratio(float p, float length, float min_first, float min_second) {
  // Written as a negation so that a NaN length is caught as well as zero.
  if (!(length > 0)) return 0.5f;
  // The 0.5 limits keep lo <= hi, which std::clamp requires. Length 1000 with minimums of 200
  // allows 0.2 to 0.8; length 300 gives 0.5 for both, so the divider stays in the middle.
  const float lo = std::min(min_first / length, 0.5f);
  const float hi = std::max(1 - min_second / length, 0.5f);
  const float r = p / length;
  return std::isfinite(r) ? std::clamp(r, lo, hi) : 0.5f;
}

float SplitPane::key_ratio(float ratio, int key, std::uint8_t axis,
                           const style::SplitStyle& style) {
  float step = 0;
  if (axis == kHorizontal) {
    if (key == Qt::Key_Left) step = -style.key_step;
    if (key == Qt::Key_Right) step = style.key_step;
  } else {
    if (key == Qt::Key_Up) step = -style.key_step;
    if (key == Qt::Key_Down) step = style.key_step;
  }
  // -1 marks a key that does not move this axis, such as Up on a horizontal split. The caller
  // tests for a negative result, so key_min must not be negative.
  if (step == 0) return -1;
  return std::clamp(ratio + step, style.key_min, style.key_max);
}

void SplitPane::drag_to(QPointF global) {
  // Measured in the pane, not the handle, because the handle moves during the drag. The divider's
  // leading edge goes to the pointer, wherever it was gripped.
  const QPointF local = mapFromGlobal(global);
  const float p = float(axis_ == kHorizontal ? local.x() : local.y());
  emit_ratio(drag_ratio(p, length(), min_first_, min_second_));
}

void SplitPane::emit_ratio(float ratio) {
  if (on_resize_) {
    auto callback = on_resize_;  // the owner may replace it from inside
    (*callback)(ratio);
  }
}

// Runs inside the pane's constructor, so the pane's axis must be set before the handle is created.
SplitHandle::SplitHandle(SplitPane& pane, const style::SplitStyle& style)
    : QWidget(&pane), pane_(pane), style_(style) {
  const bool horizontal = pane.axis() == SplitPane::kHorizontal;
  // A Tab stop between the panes: the arrow keys move it; the focus shows as its fill.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  setAccessibleName(horizontal ? QStringLiteral("Resize the side panel")
                               : QStringLiteral("Resize the bottom panel"));
}

int SplitHandle::value() const {
  return int(std::lround(pane_.ratio() * 100.0));
}

// `over` painted on the opaque `under`, as one opaque colour. A translucent fill a whole
// window tall is blended span by span, which Qt hands to its fill threads each frame; the
// same pixel blended once and then filled solid costs a plain fill.
static QColor over_opaque(const QColor& under, const QColor& over) {
  // An opaque `over` is already the answer, and a translucent `under` cannot give an opaque one.
  if (under.alpha() != 255 || over.alpha() == 255) return over;
  // One remembered pair serves all dividers. Dividers with different colours only blend again, and
  // the statics rely on painting staying in one thread.
  static QColor last_under, last_over, last_result;
  if (under == last_under && over == last_over) return last_result;
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(under);
  {
    // The inner scope ends the painter before the pixel is read.
    QPainter p(&pixel);
    p.fillRect(QRect(0, 0, 1, 1), over);
  }
  last_under = under;
  last_over = over;
  last_result = pixel.pixelColor(0, 0);
  return last_result;
}

void SplitHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor fill = style_.background;
  // Focus wins over hover, and the hover fill is left out during a drag.
  if (ui::focus_visible(this)) {
    fill = style_.focus;
  } else if (hovered_ && !dragging_) {
    fill = style_.hover;
  }
  p.fillRect(rect(), fill);
  const bool horizontal = pane_.axis() == SplitPane::kHorizontal;
  const QRectF edge =
      horizontal ? QRectF(0, 0, style_.border, height()) : QRectF(0, 0, width(), style_.border);
  p.fillRect(edge, over_opaque(fill, style_.border_colour));
}

void SplitHandle::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  press_pos_ = e->position();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (!pressed_) return;
  // Small movements do not count as a drag, so a plain click leaves the ratio alone. Once begun,
  // the drag goes on even if the pointer returns to where it started.
  if (!dragging_ &&
      (e->position() - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  dragging_ = true;
  pane_.drag_to(e->globalPosition());
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  pressed_ = dragging_ = false;
  // The hover fill returns now that the drag is over.
  update();
}

// Qt sends this in place of the second press, so it sets up the press state itself before
// proposing the default ratio.
void SplitHandle::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;  // the second press may still start a drag
  dragging_ = false;
  press_pos_ = e->position();
  pane_.emit_ratio(pane_.default_ratio_value());
}

void SplitHandle::keyPressEvent(QKeyEvent* e) {
  const float r = SplitPane::key_ratio(pane_.ratio(), e->key(), pane_.axis(), style_);
  // Keys that do not move the divider go to the base class, so they can still reach the parent.
  if (r < 0) {
    QWidget::keyPressEvent(e);
    return;
  }
  e->accept();
  // The next step starts from pane_.ratio(), so repeated presses add up only if the owner applies
  // each proposal.
  pane_.emit_ratio(r);
}

void SplitHandle::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SplitHandle::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace kit::split

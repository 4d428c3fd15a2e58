#include "app/dialog_host.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QThreadPool>
#include <QTimer>
#include <utility>

#include "kit/modal/modal.h"
#include "ui/entity.h"
#include "ui/overlay.h"

namespace app {

namespace {

// The pixel format the painter draws into, so the picture blends exactly as direct painting
// would (text and dim on an opaque target differ from those on a translucent one).
QImage::Format target_format(QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  if (device && device->devType() == QInternal::Image) {
    const auto format = static_cast<const QImage*>(device)->format();
    if (format != QImage::Format_Invalid) return format;
  }
  if (device && device->devType() == QInternal::Pixmap) {
    return static_cast<const QPixmap*>(device)->hasAlphaChannel()
               ? QImage::Format_ARGB32_Premultiplied
               : QImage::Format_RGB32;
  }
  return QImage::Format_ARGB32_Premultiplied;
}

// The pixel format of what `window` shows, as far as it is known before it paints.
QImage::Format store_format(const QWidget* window) {
  if (QBackingStore* store = window->backingStore()) {
    const QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
      const auto format = static_cast<const QImage*>(device)->format();
      if (format != QImage::Format_Invalid) return format;
    }
  }
  return QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

// Leaves the layer and everything in it undrawn on screen while the dialog is held back.
class DialogHost::Hold : public QGraphicsEffect {
 public:
  explicit Hold(DialogHost* host) : QGraphicsEffect(host), host_(host) {}

 protected:
  void draw(QPainter* painter) override {
    if (host_->draws(*painter)) drawSource(painter);
  }

 private:
  DialogHost* host_;
};

DialogHost::DialogHost(QWidget* window, std::function<void()> focus_list)
    : QWidget(window), window_(window), focus_list_(std::move(focus_list)) {
  setObjectName("dialog-layer");
  // A click on the backdrop leaves focus where it is, so Escape still reaches the dialog.
  setFocusPolicy(Qt::NoFocus);
  // Every pixel comes from the picture: the window's content under the layer is not painted.
  setAttribute(Qt::WA_OpaquePaintEvent);
  window_->installEventFilter(this);
  connect(ui::Entity::any(), &ui::Entity::changed, this, &DialogHost::state_changed);
  build_timer_.setSingleShot(true);
  build_timer_.setInterval(0);
  connect(&build_timer_, &QTimer::timeout, this, &DialogHost::build_slice);
  hide();
}

bool DialogHost::contains_widget(const QWidget* widget) const {
  return widget && (widget == this || isAncestorOf(widget));
}

bool DialogHost::keeps_focus(const QWidget* widget) const {
  if (contains_widget(widget)) return true;
  auto* layer = ui::OverlayLayer::of(window_);
  return widget && layer && layer->isAncestorOf(widget);
}

bool DialogHost::usable(const QWidget* widget) const {
  return widget && widget->isVisible() && contains_widget(widget);
}

void DialogHost::place() {
  setGeometry(window_->rect());
}

void DialogHost::show_dialog(const std::function<QWidget*(QWidget* layer)>& build, bool is_about) {
  const bool was_open = is_open();
  if (!was_open) {
    focus_before_ = QApplication::focusWidget();
    have_focus_before_ = !focus_before_.isNull();
  }
  place();
  show();
  raise();
  QWidget* next = build(this);
  if (!next) {
    if (!was_open) hide();
    return;
  }
  if (!was_open && !have_focus_before_) {
    QWidget* now = QApplication::focusWidget();
    if (now && !contains_widget(now)) {
      focus_before_ = now;
      have_focus_before_ = true;
    }
  }
  // The replaced dialog goes without a close of its own.
  drop_dialog();
  cancel_build();
  dialog_ = next;
  if (next->parentWidget() != this) next->setParent(this);
  next->installEventFilter(this);
  if (auto* modal = qobject_cast<kit::modal::Modal*>(next)) {
    modal->set_backdrop_below(true);
    modal->panel()->installEventFilter(this);
  }
  if (was_open && !held_back_) {
    // A dialog replacing a shown one shows at once, with no frame of the window undimmed.
    backdrop_stale_ = true;
  } else {
    // Nothing of the layer is on screen yet: the dialog shows with its first picture.
    backdrop_stale_ = false;
    hold_back(true);
  }
  next->show();
  is_about_ = is_about;
  last_focus_ = QApplication::focusWidget();
  if (!usable(last_focus_)) {
    next->setFocus();
    last_focus_ = QApplication::focusWidget();
  }
  update();
  if (held_back_) retake();
}

void DialogHost::drop_dialog() {
  if (!dialog_) return;
  QWidget* old = dialog_;
  dialog_.clear();
  old->removeEventFilter(this);
  if (auto* modal = qobject_cast<kit::modal::Modal*>(old)) modal->panel()->removeEventFilter(this);
  old->hide();
  old->deleteLater();
}

void DialogHost::close_dialog() {
  if (closing_) return;
  closing_ = true;
  // Before anything hides: a focused widget that hides passes the focus along the chain, and
  // each stop on the way would be announced.
  return_focus();
  drop_dialog();
  is_about_ = false;
  last_focus_.clear();
  focus_before_.clear();
  have_focus_before_ = false;
  hide();
  cancel_build();
  hold_back(false);
  spare_ = QImage();
  backdrop_ = QImage();
  backdrop_stale_ = true;
  closing_ = false;
  if (on_closed_) on_closed_();
}

void DialogHost::return_focus() {
  const QScopedValueRollback<bool> returning(returning_focus_, true);
  QWidget* before = focus_before_;
  if (have_focus_before_ && before && before->isVisible() && !contains_widget(before)) {
    before->setFocus(Qt::OtherFocusReason);
  } else if (focus_list_) {
    focus_list_();
  }
}

void DialogHost::keep_focus_in_dialog(QWidget* preferred) {
  if (!is_open() || returning_focus_) return;
  if (!window_->isActiveWindow()) return;
  if (keeps_focus(QApplication::focusWidget())) return;
  if (usable(preferred)) return preferred->setFocus(Qt::OtherFocusReason);
  if (usable(last_focus_)) return last_focus_->setFocus(Qt::OtherFocusReason);
  setFocus(Qt::OtherFocusReason);
  focusNextChild();
  if (!contains_widget(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void DialogHost::backdrop_changed() {
  if (!isVisible()) return;
  backdrop_stale_ = true;
  // Repaints the layer: the window's own repaints stop at it.
  update();
}

void DialogHost::state_changed() {
  if (!isVisible()) return;
  retake();
  // Views that draw a turn after the change are taken once more.
  if (settle_pending_) return;
  settle_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    settle_pending_ = false;
    retake();
  });
}

void DialogHost::retake() {
  if (!isVisible()) return;
  if (build_) {
    // A picture begun before the change may have drawn the changed view already.
    if (build_->next > 0 || build_->dimming) retake_again_ = true;
    return;
  }
  if (held_back_ && !backdrop_stale_) {
    // The first picture, in the format of the screen.
    start_build(pixel_size(),
                screen_format_ != QImage::Format_Invalid ? screen_format_ : store_format(window_),
                devicePixelRatioF());
    return;
  }
  if (backdrop_stale_ || backdrop_.isNull()) {
    // The next paint takes a whole picture anyway.
    update();
    return;
  }
  start_build(backdrop_.size(), backdrop_.format(), backdrop_.devicePixelRatio());
}

void DialogHost::start_build(QSize pixels, QImage::Format format, qreal dpr) {
  if (pixels.isEmpty()) return;
  Build build;
  build.pixels = pixels;
  build.format = format;
  build.dpr = dpr;
  if (spare_.size() == pixels && spare_.format() == format) {
    build.image = std::exchange(spare_, QImage());
    build.image.setDevicePixelRatio(dpr);
  } else {
    spare_ = QImage();
  }
  build_ = std::move(build);
  if (build_->image.isNull()) {
    request_image();
  } else {
    build_timer_.start();
  }
}

void DialogHost::request_image() {
  if (allocating_ || !build_ || !build_->image.isNull()) return;
  // A new picture of the whole window is megabytes of pages never touched: the faults of the
  // first touch cost more than a frame, so a worker allocates and clears it.
  allocating_ = true;
  QPointer<DialogHost> self(this);
  QThreadPool::globalInstance()->start(
      [self, pixels = build_->pixels, format = build_->format]() mutable {
        QImage image(pixels, format);
        image.fill(0);
        auto* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [self, image = std::move(image)]() mutable {
              if (self) self->image_ready(std::move(image));
            },
            Qt::QueuedConnection);
      });
}

void DialogHost::image_ready(QImage image) {
  allocating_ = false;
  // Closed meanwhile: the memory goes.
  if (!isVisible()) return;
  if (!build_ || !build_->image.isNull()) {
    if (spare_.isNull()) spare_ = std::move(image);
    return;
  }
  if (image.size() != build_->pixels || image.format() != build_->format) {
    // Asked for before a resize or a change of screen.
    request_image();
    return;
  }
  build_->image = std::move(image);
  build_->image.setDevicePixelRatio(build_->dpr);
  build_timer_.start();
}

void DialogHost::plan(QWidget* widget, QPoint at, const QRegion& clip,
                      std::vector<Step>& steps) const {
  std::vector<QWidget*> children;
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isHidden() && !w->isWindow()) children.push_back(w);
  }
  // A view of a quarter of the window or more is drawn apart from its children, so that
  // no turn draws a whole pane with everything in it.
  const qint64 area = qint64(widget->width()) * widget->height();
  const qint64 whole = qint64(window_->width()) * window_->height();
  if (children.empty() || 4 * area < whole) {
    steps.push_back({widget, at, clip, QWidget::DrawChildren});
    return;
  }
  steps.push_back({widget, at, clip, {}});
  for (QWidget* child : children) {
    const QRegion inner = clip.translated(-child->pos()) & child->rect();
    if (!inner.isEmpty()) plan(child, at + child->pos(), inner, steps);
  }
}

void DialogHost::build_slice() {
  if (!build_ || build_->dimming || build_->image.isNull()) return;
  Build& build = *build_;
  const auto until = std::chrono::steady_clock::now() + kBuildSlice;
  if (build.next == 0) {
    // Planned as the drawing starts, so views made or dropped by the change that asked for
    // the picture are the ones drawn: the same views, places and order as build_backdrop.
    build.steps.clear();
    build.steps.push_back({window_, -pos(), QRegion(), QWidget::DrawWindowBackground});
    for (QObject* child : window_->children()) {
      if (child == this) break;
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || widget->isHidden() || widget->isWindow()) continue;
      plan(widget, widget->pos() - pos(), QRegion(widget->rect()), build.steps);
    }
  }
  while (build.next < build.steps.size()) {
    const Step& step = build.steps[build.next++];
    // render() places the clip's top-left corner at the offset. A view hidden since the
    // plan is left out, as a whole picture would leave it out.
    if (step.widget && step.widget->isVisible()) {
      step.widget->render(&build.image, step.at + step.clip.boundingRect().topLeft(), step.clip,
                          step.flags);
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (build.next < build.steps.size()) {
    build_timer_.start();
    return;
  }
  auto* modal = qobject_cast<kit::modal::Modal*>(dialog_.data());
  if (!modal) {
    finish_build(build_generation_, std::move(build.image));
    return;
  }
  // The dim and the shadow's translucent layers cover the whole window: a worker paints them.
  build.dimming = true;
  build.panel = modal->panel()->geometry().translated(modal->pos());
  QPointer<DialogHost> self(this);
  QThreadPool::globalInstance()->start([self, generation = build_generation_,
                                        image = std::exchange(build.image, QImage()),
                                        dim = modal->dim(), at = modal->pos()]() mutable {
    {
      QPainter p(&image);
      p.translate(at);
      kit::modal::Modal::paint_dim(p, dim);
    }
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, generation, image = std::move(image)]() mutable {
          if (self) self->finish_build(generation, std::move(image));
        },
        Qt::QueuedConnection);
  });
}

void DialogHost::finish_build(std::uint64_t generation, QImage image) {
  if (generation != build_generation_ || !build_) return;
  auto* modal = qobject_cast<kit::modal::Modal*>(dialog_.data());
  if (held_back_ && modal && modal->panel()->geometry().translated(modal->pos()) != build_->panel) {
    // The dialog's panel moved (its first layout) after its shadow was painted.
    build_.reset();
    retake_again_ = false;
    spare_ = std::move(image);
    retake();
    return;
  }
  build_.reset();
  hold_back(false);
  if (modal) {
    QPainter p(&image);
    p.translate(modal->pos());
    modal->paint_face(p);
  }
  spare_ = std::exchange(backdrop_, std::move(image));
  ++backdrop_builds_;
  update();
  if (std::exchange(retake_again_, false)) retake();
}

void DialogHost::cancel_build() {
  build_timer_.stop();
  build_.reset();
  retake_again_ = false;
  ++build_generation_;
}

void DialogHost::hold_back(bool on, bool painting) {
  if (on == held_back_) return;
  held_back_ = on;
  // With an effect the layer is not opaque: the window beneath stays drawn while held back.
  if (on) {
    if (!graphicsEffect()) setGraphicsEffect(new Hold(this));
  } else if (!painting) {
    setGraphicsEffect(nullptr);
  } else {
    // Not while it is drawing.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!held_back_) setGraphicsEffect(nullptr);
        },
        Qt::QueuedConnection);
  }
}

bool DialogHost::draws(QPainter& painter) {
  if (!held_back_ || backdrop_stale_ || !on_screen(painter)) return true;
  // The picture being drawn must match the screen.
  const QImage::Format format = target_format(painter);
  screen_format_ = format;
  if (!build_ || build_->format != format || build_->pixels != pixel_size() ||
      build_->dpr != devicePixelRatioF()) {
    cancel_build();
    retake();
  }
  return false;
}

QSize DialogHost::pixel_size() const {
  return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

bool DialogHost::on_screen(QPainter& painter) const {
  const QPaintEngine* engine = painter.paintEngine();
  QBackingStore* store = window_->backingStore();
  return engine && store && engine->paintDevice() == store->paintDevice();
}

void DialogHost::build_backdrop(QImage::Format format) {
  // This picture is newer than any being drawn in turns.
  cancel_build();
  hold_back(false, true);
  const qreal dpr = devicePixelRatioF();
  const QSize pixels = pixel_size();
  if (backdrop_.size() != pixels || backdrop_.format() != format)
    backdrop_ = QImage(pixels, format);
  backdrop_.setDevicePixelRatio(dpr);
  // The window as it paints itself (its background covers every pixel), then its children
  // below this layer, bottom up.
  window_->render(&backdrop_, -pos(), QRegion(), QWidget::DrawWindowBackground);
  for (QObject* child : window_->children()) {
    if (child == this) break;
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget->isHidden() || widget->isWindow()) continue;
    widget->render(&backdrop_, widget->pos() - pos(), QRegion(), QWidget::DrawChildren);
  }
  if (auto* modal = qobject_cast<kit::modal::Modal*>(dialog_.data())) {
    QPainter p(&backdrop_);
    p.translate(modal->pos());
    modal->paint_backdrop(p);
  }
  backdrop_stale_ = false;
  ++backdrop_builds_;
}

void DialogHost::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage::Format format = target_format(p);
  const qreal dpr = devicePixelRatioF();
  if (on_screen(p)) screen_format_ = format;
  if (backdrop_stale_ || backdrop_.format() != format || backdrop_.devicePixelRatio() != dpr ||
      backdrop_.size() != pixel_size()) {
    build_backdrop(format);
  }
  // The picture is opaque: a plain copy, no blending.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, backdrop_);
}

void DialogHost::resizeEvent(QResizeEvent*) {
  backdrop_stale_ = true;
  cancel_build();
}

void DialogHost::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
      backdrop_stale_ = true;
      update();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

bool DialogHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  if (auto* modal = qobject_cast<kit::modal::Modal*>(dialog_.data());
      modal && watched == modal->panel() && !held_back_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // The panel's shadow lies in the picture.
    backdrop_stale_ = true;
    update();
  }
  if (watched == dialog_ && event->type() == QEvent::Hide && dialog_->isHidden()) {
    // The dialog hides itself as it closes; the focus goes back before Qt moves it on.
    return_focus();
  }
  if (watched == dialog_ &&
      (event->type() == QEvent::Close || event->type() == QEvent::DeferredDelete)) {
    // Closing the dialog's own widget closes the dialog.
    QPointer<QObject> closed(watched);
    QMetaObject::invokeMethod(
        this,
        [this, closed] {
          if (dialog_ ? dialog_ == closed : isVisible()) close_dialog();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

bool DialogHost::event(QEvent* event) {
  if (event->type() == QEvent::ChildRemoved && !closing_ && dialog_.isNull() && isVisible()) {
    // A dialog deleted from outside: its QPointer is already null.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!dialog_ && isVisible()) close_dialog();
        },
        Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

}  // namespace app

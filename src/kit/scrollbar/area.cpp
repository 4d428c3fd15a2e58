#include "kit/scrollbar/area.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdlib>
#include <memory>

#include "kit/scrollbar/scrollbar.h"
#include "kit/scrollbar/wheel.h"

namespace kit::scrollbar {

namespace {

// Keeps the handle in step with the area's native (hidden) scrollbar and the area's size.
class AreaSync : public QObject {
 public:
  AreaSync(QScrollArea* area, Scrollbar* bar, std::shared_ptr<ScrollHandle> handle)
      : QObject(area),
        area_(area),
        viewport_(area->viewport()),
        bar_(bar),
        handle_(std::move(handle)) {
    area->installEventFilter(this);
    viewport_->installEventFilter(this);
  }

  void sync() {
    auto* native = area_->verticalScrollBar();
    const QRectF bounds(area_->viewport()->mapTo(area_->window(), QPoint(0, 0)),
                        QSizeF(area_->viewport()->size()));
    handle_->set_offset(QPointF(0, -native->value()));
    handle_->layout(bounds, static_cast<float>(native->maximum() + bounds.height()), 1);
    bar_->sync();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      sync();
    }
    // Compared with the viewport seen at the start: the area may be half torn down here.
    if (watched == viewport_ && event->type() == QEvent::Wheel) {
      return sideways(static_cast<QWheelEvent*>(event));
    }
    return false;
  }

 private:
  // Shift turns a plain wheel sideways here as over a table, so a turn that a table inside
  // passed on keeps its axis instead of paging the body (the native bar pages on Shift). An
  // area that does not scroll sideways lets such a turn go on, moving nothing.
  bool sideways(QWheelEvent* e) {
    QPoint angle = e->angleDelta();
    QPoint pixels = e->pixelDelta();
    if (turned_sideways(*e)) {
      angle = angle.transposed();
      pixels = pixels.transposed();
    } else if (std::abs(angle.x()) <= std::abs(angle.y())) {
      return false;  // the area's own rule: the larger part says the axis
    }
    angle.setY(0);
    pixels.setY(0);
    if (area_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      e->ignore();
      return true;
    }
    QWheelEvent along(e->position(), e->globalPosition(), pixels, angle, e->buttons(),
                      e->modifiers() & ~Qt::ShiftModifier, e->phase(), e->inverted(), e->source(),
                      e->pointingDevice());
    along.setAccepted(false);
    QCoreApplication::sendEvent(area_->horizontalScrollBar(), &along);
    e->setAccepted(along.isAccepted());
    return true;
  }

  QScrollArea* area_;
  QObject* viewport_;
  Scrollbar* bar_;
  std::shared_ptr<ScrollHandle> handle_;
};

}  // namespace

Scrollbar* overlay_scrollbar(QScrollArea* area, const QString& id,
                             const style::ScrollbarStyle& style) {
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto handle = std::make_shared<ScrollHandle>();
  auto* bar = new Scrollbar(id, handle, std::make_shared<float>(0), 0, area, style);
  auto* sync = new AreaSync(area, bar, handle);
  auto* native = area->verticalScrollBar();
  QObject::connect(native, &QScrollBar::valueChanged, sync, [sync] { sync->sync(); });
  QObject::connect(native, &QScrollBar::rangeChanged, sync, [sync] { sync->sync(); });
  QObject::connect(bar, &Scrollbar::scrolled, native,
                   [native, handle] { native->setValue(qRound(-handle->offset().y())); });
  return bar;
}

}  // namespace kit::scrollbar

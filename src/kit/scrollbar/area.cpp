#include "kit/scrollbar/area.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "kit/scrollbar/scrollbar.h"

namespace kit::scrollbar {

namespace {

// Keeps the handle in step with the area's native (hidden) scrollbar and the area's size.
class AreaSync : public QObject {
 public:
  AreaSync(QScrollArea* area, Scrollbar* bar, std::shared_ptr<ScrollHandle> handle)
      : QObject(area), area_(area), bar_(bar), handle_(std::move(handle)) {
    area->installEventFilter(this);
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
    return false;
  }

 private:
  QScrollArea* area_;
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

#include "kit/focus_ring.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <mutex>

#include "ui/dispatcher.h"
#include "ui/focus.h"

namespace kit {

namespace {

// What the ring is to the accessibility layer: nothing. Qt publishes no event whose object's
// interface is invalid; without an interface of its own Qt would make a generic one.
class Unpublished : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;
  bool isValid() const override { return false; }
};

QAccessibleInterface* ring_interface(const QString&, QObject* object) {
  if (auto* ring = dynamic_cast<FocusRing*>(object)) return new Unpublished(ring);
  return nullptr;
}

}  // namespace

FocusRing::FocusRing(QWidget* owner, const QString& id, float width, QColor colour)
    : QFocusFrame(owner), width_(width), colour_(colour) {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(ring_interface); });
  setObjectName(id);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(owner->rect());
  hide();
  owner->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    switch (event->type()) {
      case QEvent::Resize:
        setGeometry(parentWidget()->rect());
        break;
      case QEvent::FocusIn:
        // The modality decides the ring while the focus stays put. Watched from the first
        // focus on: the dispatcher may come after the owner.
        if (!modality_watch_) {
          if (auto* dispatcher = ui::Dispatcher::instance()) {
            modality_watch_ =
                connect(dispatcher, &ui::Dispatcher::modality_changed, this, &FocusRing::follow);
          }
        }
        follow();
        break;
      case QEvent::FocusOut:
        follow();
        break;
      default:
        break;
    }
  }
  return QFocusFrame::eventFilter(watched, event);
}

void FocusRing::follow() {
  // Showing or hiding repaints by itself; each is a no-op when nothing changed.
  setVisible(ui::focus_visible(parentWidget()));
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal w = width_;
  const QRectF r = rect();
  p.fillRect(QRectF(0, 0, r.width(), w), colour_);
  p.fillRect(QRectF(0, r.height() - w, r.width(), w), colour_);
  p.fillRect(QRectF(0, w, w, r.height() - 2 * w), colour_);
  p.fillRect(QRectF(r.width() - w, w, w, r.height() - 2 * w), colour_);
}

}  // namespace kit

/*
 * Keeps a stack of overlay widgets above a window's content and decides where mouse presses go.
 * entries_ lists them in stacking order, the last on top; add, remove and an overlay's destroyed
 * signal change it. Each change is followed by refresh, which derives the layer's visibility,
 * stacking and mouse transparency from the entries.
 */
#include "ui/overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>

namespace ui {

namespace {
constexpr const char* kName = "overlay-layer";
}

OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window) {
  setObjectName(kName);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(window->rect());
  // The filter is how the layer learns of the window's resizes and new children.
  window->installEventFilter(this);
  hide();
}

OverlayLayer::~OverlayLayer() {
  // Overlays still held die with the layer after its members: they must not call back.
  for (const auto& e : entries_) {
    if (e.widget) disconnect(e.widget, &QObject::destroyed, this, nullptr);
  }
}

OverlayLayer* OverlayLayer::install(QWidget* window) {
  if (auto* existing = of(window)) return existing;
  return new OverlayLayer(window);
}

OverlayLayer* OverlayLayer::of(const QWidget* widget) {
  if (!widget) return nullptr;
  const QWidget* window = widget->window();
  return window->findChild<OverlayLayer*>(kName, Qt::FindDirectChildrenOnly);
}

void OverlayLayer::add(QWidget* overlay, Options options) {
  // Adding an overlay again moves it to the top with its new options. Removing it first also drops
  // the old destroyed connection, so the handler is not connected twice.
  remove(overlay);
  overlay->setParent(this);
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !options.block_pointer);
  connect(overlay, &QObject::destroyed, this, [this](QObject* gone) {
    // If the entry's QPointer is already null it does not match here, and the sweep in refresh
    // drops it instead.
    std::erase_if(entries_, [gone](const Entry& e) { return e.widget.data() == gone; });
    refresh();
  });
  entries_.push_back({overlay, std::move(options)});
  overlay->show();
  overlay->raise();
  refresh();
}

void OverlayLayer::remove(QWidget* overlay) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.widget == overlay; });
  if (it == entries_.end()) return;
  entries_.erase(it);
  // The overlay is hidden but neither deleted nor reparented. One that has since moved to another
  // parent keeps its visibility.
  if (overlay->parentWidget() == this) overlay->hide();
  disconnect(overlay, &QObject::destroyed, this, nullptr);
  refresh();
}

bool OverlayLayer::contains(const QWidget* overlay) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.widget == overlay; });
}

QWidget* OverlayLayer::top() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->widget) return it->widget;
  }
  return nullptr;
}

int OverlayLayer::count() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](const Entry& e) { return !e.widget.isNull(); }));
}

QRect OverlayLayer::clamp(QRect r, int margin) const {
  // Right and bottom are corrected first, so that a rectangle too large for the area ends with its
  // top left corner in view. In a layer 400 wide with margin 8 the area spans 8 to 391: a width of
  // 100 at x 350 moves to 292, and a width of 500 first goes to -108, then to 8.
  const QRect area = rect().adjusted(margin, margin, -margin, -margin);
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

void OverlayLayer::refresh() {
  std::erase_if(entries_, [](const Entry& e) { return e.widget.isNull(); });
  // One blocking overlay is enough for the layer to catch presses.
  const bool blocking = std::any_of(entries_.begin(), entries_.end(),
                                    [](const Entry& e) { return e.options.block_pointer; });
  // Pointer-transparent overlays only: let presses fall through to the window.
  setAttribute(Qt::WA_TransparentForMouseEvents, !blocking);
  setVisible(!entries_.empty());
  if (!entries_.empty()) raise();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Content added to the window later must stay below the layer.
    if (event->type() == QEvent::ChildAdded) raise();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
  // A press on the layer itself is outside every overlay.
  event->accept();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->widget || !it->options.block_pointer) continue;
    // The callback is copied because it may remove its own overlay, which erases the entry holding
    // it. The loop ends right after, as the iterator may then be invalid.
    if (auto callback = it->options.on_outside_press) callback();
    break;
  }
}

}  // namespace ui

/*
 * Gives a widget a hover tooltip by hanging a child object on it that filters the widget's events.
 * Setting a builder finds or creates that child; a tooltip event then runs the builder, puts the
 * new view in the window's overlay layer and places it near the pointer, while a leave, press or
 * hide event deletes it. The child is found again by its object name, so no separate table of
 * elements is kept.
 */
#include "kit/tooltip/hover.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPointer>
#include <QWidget>

#include "kit/style/tooltip.h"
#include "kit/tooltip/tooltip.h"
#include "ui/overlay.h"

namespace kit::tooltip {

namespace {

constexpr const char* kHookName = "qlm-tooltip-hook";

// Lives as a child of the element: watches its events and owns the shown tooltip.
class Hook : public QObject {
 public:
  explicit Hook(QWidget* element) : QObject(element), element_(element) {
    setObjectName(kHookName);
    element->installEventFilter(this);
  }
  ~Hook() override { hide(); }

  Builder builder;
  // Turns null when the tooltip is deleted elsewhere, so hide can't delete it twice.
  QPointer<Tooltip> shown;

  void hide() {
    if (shown) delete shown.data();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != element_) return false;
    switch (event->type()) {
      case QEvent::ToolTip:
        show(static_cast<QHelpEvent*>(event)->pos());
        // True stops the event before the element handles it. The events that hide the tooltip end
        // in false, so the element still reacts to them.
        return true;
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
        hide();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void show(QPoint pos) {
    // The old tooltip goes first, even if the builder then gives null, so no stale text stays up.
    hide();
    if (!builder) return;
    auto* layer = ui::OverlayLayer::of(element_);
    if (!layer) layer = ui::OverlayLayer::install(element_->window());
    Tooltip* tip = builder();
    if (!tip) return;
    const auto& s = style::kTooltip;
    layer->add(tip, {.block_pointer = false, .on_outside_press = {}});
    // A long text wraps rather than running past the window's edge.
    tip->set_max_width(layer->width() - 2 * qRound(s.window_margin));
    // The position comes in the element's coordinates and is mapped to the window's. The size hint
    // is read only now because the width limit set above changes how the text wraps.
    const QPoint at = element_->mapTo(element_->window(), pos) +
                      QPoint(qRound(s.pointer_dx), qRound(s.pointer_dy));
    tip->setGeometry(layer->clamp(QRect(at, tip->sizeHint()), qRound(s.window_margin)));
    shown = tip;
  }

  QWidget* element_;
};

Hook* hook_of(const QWidget* element) {
  return element->findChild<Hook*>(kHookName, Qt::FindDirectChildrenOnly);
}

}  // namespace

void set_tooltip_builder(QWidget* element, Builder builder) {
  Hook* hook = hook_of(element);
  if (!builder) {
    // The destructor takes a shown tooltip down too, and deleting null does nothing.
    delete hook;
    return;
  }
  if (!hook) hook = new Hook(element);
  // Without this a tooltip from the earlier builder would stay up with its old text.
  hook->hide();
  hook->builder = std::move(builder);
}

Builder text_tooltip_builder(QString text) {
  return [text = std::move(text)] { return new Tooltip(text, std::nullopt); };
}

void with_text_tooltip(QWidget* element, QString text) {
  set_tooltip_builder(element, text_tooltip_builder(std::move(text)));
}

void whole_text_tooltip(QWidget* element, std::function<std::optional<QString>()> whole) {
  // The text is asked for at each showing, not when the tooltip is set, so it follows the
  // element's current state. A null result makes show stop.
  set_tooltip_builder(element, [whole = std::move(whole)]() -> Tooltip* {
    auto text = whole();
    return text ? new Tooltip(*text, std::nullopt) : nullptr;
  });
}

Tooltip* shown_tooltip(const QWidget* element) {
  Hook* hook = hook_of(element);
  return hook ? hook->shown.data() : nullptr;
}

}  // namespace kit::tooltip

#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

// The overlay layer of a main window: a transparent child covering the whole window, above
// its content, that holds menus, drop-downs, tooltips and dialogs (no native popups). An
// overlay is a child widget of the layer placed in window coordinates; the layer shows only
// while it holds overlays, and overlays later added stack above earlier ones.
//
//   auto* layer = ui::OverlayLayer::of(anchor);
//   layer->add(menu, {.on_outside_press = [menu] { menu->close_menu(); }});
//   menu->move(layer->mapFromGlobal(anchor->mapToGlobal(QPoint(0, anchor->height()))));
class OverlayLayer : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // Presses outside every overlay are swallowed (false: they reach the window, as for
    // tooltips, and the overlay itself ignores the pointer).
    bool block_pointer = true;
    // Called on a press outside every overlay while this is the topmost blocking one.
    std::function<void()> on_outside_press;
  };

  // Creates the layer of `window` (a top-level widget); once per window.
  static OverlayLayer* install(QWidget* window);
  ~OverlayLayer() override;
  // The layer of the window holding `widget`, or null.
  static OverlayLayer* of(const QWidget* widget);

  // Reparents `overlay` into the layer and shows it on top. It leaves the layer when it is
  // removed or destroyed.
  void add(QWidget* overlay, Options options);
  void add(QWidget* overlay) { add(overlay, Options{}); }
  void remove(QWidget* overlay);
  bool contains(const QWidget* overlay) const;
  QWidget* top() const;
  int count() const;

  // Keeps `rect` (window coordinates) inside the window with `margin` px to spare.
  QRect clamp(QRect r, int margin = 8) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  explicit OverlayLayer(QWidget* window);
  void refresh();

  struct Entry {
    QPointer<QWidget> widget;
    Options options;
  };
  std::vector<Entry> entries_;
};

}  // namespace ui

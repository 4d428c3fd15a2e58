#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/style/split.h"

namespace kit::split {

class SplitHandle;

// Two panes side by side (axis 1, horizontal) or stacked (axis 0, vertical) with a divider
// between them. The owner keeps the ratio: every change (drag, arrow keys on the focused
// divider, double click) goes to the resize callback, which stores it and hands it back with
// set_ratio(). The first pane is ratio × the container's length, at least min_first; the
// second takes the rest, at least min_second.
class SplitPane : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::uint8_t kVertical = 0;
  static constexpr std::uint8_t kHorizontal = 1;
  using OnResize = std::function<void(float ratio)>;

  SplitPane(const QString& id, std::uint8_t axis, float ratio, QWidget* parent = nullptr,
            const style::SplitStyle& style = style::kSplit);

  SplitPane& default_ratio(float ratio);
  SplitPane& min_sizes(float min_first, float min_second);
  // The panes take ownership of their children.
  SplitPane& first(QWidget* child);
  SplitPane& second(QWidget* child);
  SplitPane& on_resize(OnResize callback);
  // The ratio the owner stored; relays out.
  void set_ratio(float ratio);

  float ratio() const { return ratio_; }
  float default_ratio_value() const { return default_ratio_; }
  std::uint8_t axis() const { return axis_; }
  SplitHandle* handle() const { return handle_; }
  QRect first_rect() const;
  QRect second_rect() const;

  // The ratio a pointer at `p` px along a container `length` px long asks for.
  static float drag_ratio(float p, float length, float min_first, float min_second);
  // The ratio an arrow key gives, or a negative value for a key that does nothing.
  static float key_ratio(float ratio, int key, std::uint8_t axis,
                         const style::SplitStyle& style = style::kSplit);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class SplitHandle;
  void relayout();
  void order_tab_stops();
  void drag_to(QPointF global);
  void emit_ratio(float ratio);
  float length() const;

  const style::SplitStyle& style_;
  std::uint8_t axis_;
  float ratio_;
  float default_ratio_;
  float min_first_;
  float min_second_;
  std::shared_ptr<OnResize> on_resize_;
  QWidget* first_pane_;
  QWidget* second_pane_;
  SplitHandle* handle_;
  QPointer<QWidget> first_;
  QPointer<QWidget> second_;
};

// The divider: focusable, dragged, double-clicked, moved with the arrow keys.
class SplitHandle : public QWidget {
  Q_OBJECT
 public:
  SplitHandle(SplitPane& pane, const style::SplitStyle& style);

  // The accessible value: the ratio in percent, rounded half away from zero.
  int value() const;
  bool hovered() const { return hovered_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  SplitPane& pane_;
  const style::SplitStyle& style_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF press_pos_;
};

}  // namespace kit::split

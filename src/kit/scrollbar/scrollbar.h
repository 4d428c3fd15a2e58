#pragma once

#include <QWidget>
#include <memory>

#include "kit/scrollbar/scroll_handle.h"
#include "kit/style/scrollbar.h"

namespace kit::scrollbar {

// Thumb geometry of a viewport `h` high with `m` px of hidden content, scrolled to `y`.
struct Thumb {
  float length = 0;
  float travel = 0;
  float top = 0;  // from the track's top, which lines up with the viewport's top
};
Thumb thumb(float h, float m, float y, const style::ScrollbarStyle& style = style::kScrollbar);

// Whether a list shows a scrollbar at all: content must overflow a non-empty viewport.
bool needed(const ScrollHandle& handle, const style::ScrollbarStyle& style = style::kScrollbar);

// Scrolls so the thumb, held `grab` px below its top, sits under `pointer_y` (relative to the
// viewport's top). Always resets the horizontal offset.
void scroll_to(ScrollHandle& handle, float pointer_y, float grab,
               const style::ScrollbarStyle& style = style::kScrollbar);

// The vertical overlay scrollbar of a list: a 14 px track over the list's right edge, from
// `top` px below the list widget's top. It blocks the pointer from the rows beneath it. The
// list owns the handle and the grab cell; the scrollbar keeps nothing else.
class Scrollbar : public QWidget {
  Q_OBJECT
 public:
  Scrollbar(const QString& id, std::shared_ptr<ScrollHandle> handle, std::shared_ptr<float> grab,
            float top, QWidget* list, const style::ScrollbarStyle& style = style::kScrollbar);

  // Follows the list: placed over its right edge and shown only when needed.
  void sync();
  // The painted thumb in this widget's coordinates.
  QRectF thumb_rect() const;

  void set_handle(std::shared_ptr<ScrollHandle> handle, std::shared_ptr<float> grab);

 Q_SIGNALS:
  // The offset changed through the track; the list repaints.
  void scrolled();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  float pointer_y(const QPointF& global) const;

  const style::ScrollbarStyle& style_;
  std::shared_ptr<ScrollHandle> handle_;
  std::shared_ptr<float> grab_;
  float top_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF press_pos_;
  // The thumb as last asked to paint; sync repaints only when it moved.
  QRectF painted_thumb_;
};

}  // namespace kit::scrollbar

#pragma once

#include <QColor>
#include <QFocusFrame>
#include <QMetaObject>
#include <QString>
#include <QWidget>

namespace kit {

// The kit's focus ring: a border `width` px wide around the whole of its owner, over the
// owner's children, shown only while the owner holds focus reached from the keyboard
// (ui::focus_visible): not after a press of the pointer. It lets the pointer through and
// follows the owner's size, its focus and the input modality by itself. An owner that raises
// a child over its edges raises the ring again after it, and only when the order is off: a
// raise repaints.
//
// The ring is drawing only: assistive technology neither finds it among its owner's children
// nor hears it show or hide. Qt leaves focus frames out of a widget's accessible children,
// hence the base; its own interface is invalid, so Qt publishes no event about it.
//
//   new kit::FocusRing(this, QStringLiteral("list-focus-ring"), s.ring_width, s.ring);
class FocusRing : public QFocusFrame {
 public:
  FocusRing(QWidget* owner, const QString& id, float width, QColor colour);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  float width_;
  QColor colour_;
  QMetaObject::Connection modality_watch_;
};

}  // namespace kit

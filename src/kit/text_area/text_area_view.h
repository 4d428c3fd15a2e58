#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "kit/scrollbar/scrollbar.h"
#include "kit/text_area/text_area.h"

namespace kit::text_area {

// The painted box of a TextArea: element id "textarea-{label}", key context "TextInput
// TextArea" (Enter makes a new line, secondary-Enter submits), a tab stop; as tall as the
// visible rows plus padding and border.
class TextAreaView : public QWidget {
  Q_OBJECT
 public:
  // Adopts `area` when it has no parent.
  explicit TextAreaView(TextArea* area, QWidget* parent = nullptr);

  TextArea* area() const { return area_; }
  // Shows the kit's overlay scrollbar over the box's right edge while lines lie out of view;
  // dragging or clicking it scrolls by whole lines.
  void overlay_scrollbar(const QString& id);
  scrollbar::Scrollbar* scrollbar() const { return scrollbar_; }
  // Where the rows are painted, in this view's coordinates.
  QRectF element_bounds() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void register_actions();
  int box_height() const;
  void sync_height();
  void sync_scrollbar();

  QPointer<TextArea> area_;
  std::shared_ptr<scrollbar::ScrollHandle> scroll_;
  std::shared_ptr<float> grab_;
  scrollbar::Scrollbar* scrollbar_ = nullptr;
  // What assistive technology was last told.
  QString told_text_;
  int told_caret_ = 0;
};

// Registers the accessible form of the area: multi-line editable text with its label, its
// placeholder as description, and its text as value and through the text interfaces.
// Idempotent.
void install_accessibility();

}  // namespace kit::text_area
